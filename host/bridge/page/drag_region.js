// Moves the window when an element marked `data-drag-region` is pressed; a double click on one maximises or
// restores it. Listens on `window` in the capture phase so it sees the press before the document's own handlers.
(function () {
  'use strict';

  var internals = window.__HOST_INTERNALS__;
  if (!internals) return;

  var ATTRIBUTE = 'data-drag-region';
  var doubleClickAt = null;

  // Only the pressed element itself counts: a child without the attribute (a button in a drag bar) is not a region.
  function onDragRegion(event) {
    var target = event.target;
    if (!target || target.nodeType !== 1) return false;
    var value = target.getAttribute(ATTRIBUTE);
    return value !== null && value !== 'false' && event.button === 0;
  }

  function send(cmd) {
    internals.invoke(cmd).catch(function (err) {
      console.warn('[drag region] ' + cmd + ' failed:', err);
    });
  }

  window.addEventListener(
    'mousedown',
    function (event) {
      if (!onDragRegion(event)) return;
      if (event.detail === 2) {
        doubleClickAt = { x: event.clientX, y: event.clientY };
      } else if (event.detail === 1) {
        event.preventDefault();
        event.stopImmediatePropagation();
        send('window.start_dragging');
      }
    },
    true
  );

  window.addEventListener(
    'mouseup',
    function (event) {
      if (!onDragRegion(event) || event.detail !== 2 || !doubleClickAt) return;
      if (event.clientX === doubleClickAt.x && event.clientY === doubleClickAt.y) send('window.toggle_maximize');
    },
    true
  );
})();

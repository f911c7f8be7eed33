// The `window.__HOST__` namespaces the document uses to reach the host, built on the bridge core.
(function () {
  'use strict';

  var internals = window.__HOST_INTERNALS__;
  if (!internals || window.__HOST__) return;

  var invoke = internals.invoke;
  var SERIALIZE_TO_IPC = internals.SERIALIZE_TO_IPC;

  function rethrowLater(err) {
    queueMicrotask(function () {
      throw err;
    });
  }

  // ---- core ----

  // Messages may arrive in any order; the receiver gets each once, in the host's order.
  class Channel {
    #next = 0;
    #early = new Map();
    #end = null;

    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
      this.id = internals.transformCallback(this.#deliver.bind(this), false);
    }

    #hand(message) {
      try {
        this.onmessage(message);
      } catch (err) {
        rethrowLater(err);
      }
    }

    #deliver(data) {
      var index = data.index;
      if (data.end) {
        if (index === this.#next) internals.unregisterCallback(this.id);
        else this.#end = index;
        return;
      }
      if (index !== this.#next) {
        // An index already delivered can only be a repeat; keeping it would never release it.
        if (index > this.#next) this.#early.set(index, data.message);
        return;
      }
      this.#next += 1;
      this.#hand(data.message);
      while (this.#early.has(this.#next)) {
        var message = this.#early.get(this.#next);
        this.#early.delete(this.#next);
        this.#next += 1;
        this.#hand(message);
      }
      if (this.#next === this.#end) internals.unregisterCallback(this.id);
    }

    [SERIALIZE_TO_IPC]() {
      return '__CHANNEL__:' + this.id;
    }
  }

  var core = Object.freeze({
    invoke: invoke,
    transformCallback: internals.transformCallback,
    Channel: Channel,
    SERIALIZE_TO_IPC: SERIALIZE_TO_IPC,
  });

  // ---- event ----

  async function listen(event, handler, options) {
    var target = options && options.target !== undefined ? options.target : { kind: 'Any' };
    var callbackId = internals.transformCallback(handler, false);
    var eventId;
    try {
      eventId = await invoke('event.listen', { event: event, target: target, handler: callbackId });
    } catch (err) {
      internals.unregisterCallback(callbackId);
      throw err;
    }
    internals.registerListener(event, eventId, callbackId);
    return function unlisten() {
      internals.unregisterListener(event, eventId);
      return invoke('event.unlisten', { event: event, eventId: eventId });
    };
  }

  async function once(event, handler, options) {
    var fired = false;
    var unlisten = null;
    var stop = function () {
      if (unlisten) unlisten().catch(function () {});
    };
    unlisten = await listen(
      event,
      function (e) {
        if (fired) return;
        fired = true;
        // The event may beat the listen answer; the listener is then dropped once that answer is in.
        if (unlisten) stop();
        handler(e);
      },
      options
    );
    if (fired) stop();
    return unlisten;
  }

  function emit(event, payload) {
    return invoke('event.emit', { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke('event.emit_to', { target: target, event: event, payload: payload });
  }

  var eventApi = Object.freeze({ listen: listen, once: once, emit: emit, emitTo: emitTo });

  // ---- window ----

  class LogicalSize {
    constructor(width, height) {
      this.width = width;
      this.height = height;
    }
    toLogical() {
      return new LogicalSize(this.width, this.height);
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
    }
    [SERIALIZE_TO_IPC]() {
      return { Logical: { width: this.width, height: this.height } };
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    toPhysical() {
      return new PhysicalSize(this.width, this.height);
    }
    [SERIALIZE_TO_IPC]() {
      return { Physical: { width: this.width, height: this.height } };
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      this.x = x;
      this.y = y;
    }
    toLogical() {
      return new LogicalPosition(this.x, this.y);
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
    }
    [SERIALIZE_TO_IPC]() {
      return { Logical: { x: this.x, y: this.y } };
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    toPhysical() {
      return new PhysicalPosition(this.x, this.y);
    }
    [SERIALIZE_TO_IPC]() {
      return { Physical: { x: this.x, y: this.y } };
    }
  }

  function physicalSize(s) {
    return new PhysicalSize(s.width, s.height);
  }

  function physicalPosition(p) {
    return new PhysicalPosition(p.x, p.y);
  }

  class Window {
    constructor(label) {
      this.label = label;
    }
    #call(cmd, extra) {
      return invoke(cmd, Object.assign({ label: this.label }, extra));
    }
    close() {
      return this.#call('window.close');
    }
    minimize() {
      return this.#call('window.minimize');
    }
    setSize(size) {
      return this.#call('window.set_size', { value: size });
    }
    setPosition(position) {
      return this.#call('window.set_position', { value: position });
    }
    setFocus() {
      return this.#call('window.set_focus');
    }
    scaleFactor() {
      return this.#call('window.scale_factor');
    }
    async innerSize() {
      return physicalSize(await this.#call('window.inner_size'));
    }
    async outerSize() {
      return physicalSize(await this.#call('window.outer_size'));
    }
    async innerPosition() {
      return physicalPosition(await this.#call('window.inner_position'));
    }
    async outerPosition() {
      return physicalPosition(await this.#call('window.outer_position'));
    }
    isMaximized() {
      return this.#call('window.is_maximized');
    }
    theme() {
      return this.#call('window.theme');
    }
    // 'light', 'dark', or null for the desktop's own.
    setTheme(theme) {
      return this.#call('window.set_theme', { value: theme });
    }
    toggleMaximize() {
      return this.#call('window.toggle_maximize');
    }
    startDragging() {
      return this.#call('window.start_dragging');
    }
  }

  function getCurrentWindow() {
    return new Window(internals.metadata.currentWindow.label);
  }

  async function currentMonitor() {
    var m = await invoke('window.current_monitor');
    if (!m) return null;
    return {
      name: m.name,
      scaleFactor: m.scaleFactor,
      size: physicalSize(m.size),
      position: physicalPosition(m.position),
      workArea: { size: physicalSize(m.workArea.size), position: physicalPosition(m.workArea.position) },
    };
  }

  var windowApi = Object.freeze({
    getCurrentWindow: getCurrentWindow,
    currentMonitor: currentMonitor,
    Window: Window,
    LogicalSize: LogicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalSize: PhysicalSize,
    PhysicalPosition: PhysicalPosition,
  });

  // ---- deepLink ----

  var deepLink = Object.freeze({
    getCurrent: function () {
      return invoke('deep_link.get_current');
    },
    register: function (protocol) {
      return invoke('deep_link.register', { protocol: protocol });
    },
    unregister: function (protocol) {
      return invoke('deep_link.unregister', { protocol: protocol });
    },
    isRegistered: function (protocol) {
      return invoke('deep_link.is_registered', { protocol: protocol });
    },
    onOpenUrl: function (handler) {
      return listen('deep-link://new-url', function (e) {
        handler(e.payload);
      });
    },
  });

  // ---- updater ----

  // Header lists may come as Headers, [name, value] pairs, a Map or a plain record; repeated names stay repeated.
  function headerPairs(headers) {
    var entries;
    if (typeof Headers === 'function' && headers instanceof Headers) entries = Array.from(headers.entries());
    else if (Array.isArray(headers)) entries = headers;
    else if (headers instanceof Map) entries = Array.from(headers.entries());
    else entries = Object.entries(headers);
    return entries.map(function (pair) {
      return [String(pair[0]), String(pair[1])];
    });
  }

  function withHeaderPairs(options) {
    var args = Object.assign({}, options);
    if (args.headers != null) args.headers = headerPairs(args.headers);
    return args;
  }

  class Update {
    #bytesRid = null;

    constructor(info) {
      this.available = true;
      this.currentVersion = info.currentVersion;
      this.version = info.version;
      this.date = info.date;
      this.body = info.body;
      this.rawJson = info.rawJson;
      this.rid = info.rid;
    }

    #downloadArgs(onEvent, options) {
      var opts = withHeaderPairs(options);
      var args = { onEvent: new Channel(onEvent), rid: this.rid };
      if (opts.headers != null) args.headers = opts.headers;
      if (opts.timeout != null) args.timeout = opts.timeout;
      return args;
    }

    async downloadAndInstall(onEvent, options) {
      await invoke('updater.download_and_install', this.#downloadArgs(onEvent, options));
    }

    async download(onEvent, options) {
      this.#bytesRid = await invoke('updater.download', this.#downloadArgs(onEvent, options));
    }

    // A failed installation leaves the archive in the host, so its id is kept for a retry or for close().
    async install() {
      if (this.#bytesRid === null) throw 'The update has not been downloaded';
      await invoke('updater.install', { updateRid: this.rid, bytesRid: this.#bytesRid });
      this.#bytesRid = null;
    }

    async close() {
      try {
        if (this.#bytesRid !== null) {
          await invoke('resources.close', { rid: this.#bytesRid });
          this.#bytesRid = null;
        }
      } finally {
        await invoke('resources.close', { rid: this.rid });
      }
    }
  }

  async function check(options) {
    var info = await invoke('updater.check', withHeaderPairs(options));
    return info ? new Update(info) : null;
  }

  var updater = Object.freeze({ check: check, Update: Update });

  // ---- platform ----

  // What the desktop can do for the overlay, written in by the host. A page without the host's values (a test
  // harness) gets the cautious answers: nothing is hidden from screen capture, and no backdrop blur is drawn.
  var platform = Object.freeze({
    captureExclusion: '__QUOR_CAPTURE_EXCLUSION__' === 'true',
    backdropBlur: '__QUOR_BACKDROP_BLUR__' === 'true',
  });

  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({
      core: core,
      event: eventApi,
      window: windowApi,
      deepLink: deepLink,
      updater: updater,
      platform: platform,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

// The controls float over the script on frosted surfaces. Where the host says the webview doesn't draw backdrop
// blurs (a translucent window painted without a GPU), they get a fill the script can't be read through instead.
// Without a GPU the webview also composites its layers in software, where blending a moving text layer and every
// surface over it costs more each frame than painting the text afresh: there the text moves without a layer.
// Runs before the document's own script, so the first frame already has the right surfaces.
(function chooseSurfaces() {
  const host = window.__HOST__;
  if (!host || !host.platform || host.platform.backdropBlur !== true) {
    document.documentElement.classList.add('solid-surfaces', 'painted-scrolling');
  }
})();

// The pop-up lists of the selects (font, theme, microphone) are drawn by the toolkit, which knows nothing of the
// document's theme: tell it the chosen one. "System" hands it back the desktop's own, since the toolkit's choice is
// also what the page's colour-scheme query (which "System" follows) reads.
(function followToolkitTheme() {
  const select = document.getElementById('theme-select');
  const host = window.__HOST__;
  if (!select || !host) return;
  let told = null; // the desktop's own until told otherwise
  const tell = () => {
    const theme = select.value === 'light' || select.value === 'dark' ? select.value : null;
    if (theme === told) return;
    told = theme;
    host.window.getCurrentWindow().setTheme(theme)
      .catch((err) => console.warn('Failed to set the toolkit theme:', err));
  };
  select.addEventListener('change', tell);
  // Once the document's own script has put the stored choice in place.
  document.addEventListener('DOMContentLoaded', tell, { once: true });
})();

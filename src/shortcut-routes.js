'use strict';

// How the global shortcuts reach the app, under the shortcuts settings. On X11 the app grabs the keys itself and the
// fields above set them. On a Wayland session the desktop binds them: through its portal, whose assigned keys are
// listed here, or (GNOME) as custom shortcuts that run a command of ours, which the presenter copies from here.

const SHORTCUT_ROUTE_ACTIONS = [
  ['pause', 'Pause'],
  ['faster', 'Faster'],
  ['slower', 'Slower'],
  ['stop', 'Stop'],
];
const SHORTCUT_TRIGGER_NONE_TEXT = 'Not assigned';
const SHORTCUT_COPY_TEXT = 'Copy';
const SHORTCUT_COPIED_TEXT = 'Copied';

// Through a selected field, which works where the asynchronous clipboard API is not offered to the page.
function copyShortcutCommand(text, button) {
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.className = 'shortcut-copy-field';
  document.body.append(field);
  field.select();
  const copied = document.execCommand('copy');
  field.remove();
  button.textContent = copied ? SHORTCUT_COPIED_TEXT : SHORTCUT_COPY_TEXT;
}

function shortcutRouteRow(label, ...children) {
  const row = document.createElement('div');
  row.className = 'setting-row shortcut-route-row';
  const name = document.createElement('span');
  name.className = 'shortcut-route-label';
  name.textContent = label;
  row.append(name, ...children);
  return row;
}

function showShortcutRoute(answer) {
  const box = document.getElementById('shortcuts-route');
  const route = answer !== null && typeof answer === 'object' && typeof answer.route === 'string' ? answer.route : '';
  const desktopBinds = route === 'portal' || route === 'gnome-actions';
  box.dataset.route = route;
  box.replaceChildren();
  // The key fields set grabs only the X11 route makes.
  for (const row of document.querySelectorAll('.shortcut-row')) row.classList.toggle('hidden', desktopBinds);
  box.classList.toggle('hidden', !desktopBinds);
  const table = route === 'portal' ? answer.triggers : route === 'gnome-actions' ? answer.commands : null;
  const entries = table !== null && typeof table === 'object' ? table : {};
  for (const [action, label] of SHORTCUT_ROUTE_ACTIONS) {
    const value = typeof entries[action] === 'string' ? entries[action] : '';
    if (route === 'portal') {
      const trigger = document.createElement('span');
      trigger.className = 'shortcut-trigger';
      trigger.id = `shortcut-${action}-trigger`;
      trigger.textContent = value || SHORTCUT_TRIGGER_NONE_TEXT;
      box.append(shortcutRouteRow(label, trigger));
    } else if (route === 'gnome-actions' && value) {
      const command = document.createElement('code');
      command.className = 'shortcut-command';
      command.id = `shortcut-${action}-command`;
      command.textContent = value;
      const copy = document.createElement('button');
      copy.type = 'button';
      copy.className = 'shortcut-copy';
      copy.id = `shortcut-${action}-copy`;
      copy.textContent = SHORTCUT_COPY_TEXT;
      copy.addEventListener('click', () => copyShortcutCommand(value, copy));
      box.append(shortcutRouteRow(label, command, copy));
    }
  }
}

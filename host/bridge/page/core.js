// Bridge core: callback registry, invoke and the message transport to the host.
// Injected at document start, before any script of the document; it must never throw.
(function () {
  'use strict';

  if (window.__HOST_INTERNALS__) return;

  var INVOKE_KEY = '__QUOR_INVOKE_KEY__';
  var POLL_MS = 50;
  var SERIALIZE_TO_IPC = Symbol.for('quor.ipc.serialize');

  // Taken now so a document that replaces these globals can't change what reaches the host.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var getRandomValues = crypto.getRandomValues.bind(crypto);
  var warn = console.warn.bind(console);
  var afterThisTask = queueMicrotask.bind(window);

  var callbacks = new Map(); // id -> { fn, once }
  var listeners = new Map(); // event name -> Map(listener id -> callback id)

  // Random words are drawn a few hundred at a time: one draw per id was a large part of a call's cost.
  var spareIds = new Uint32Array(256);
  var spareCount = 0;

  function freshId() {
    var id;
    do {
      if (spareCount === 0) {
        getRandomValues(spareIds);
        spareCount = spareIds.length;
      }
      id = spareIds[--spareCount];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(fn, once) {
    var id = freshId();
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A throwing page callback must not break the host's script evaluation or later deliveries;
  // the error still shows as an uncaught exception.
  function rethrowLater(err) {
    queueMicrotask(function () {
      throw err;
    });
  }

  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) {
      warn('[host bridge] No callback with id ' + id + '; the page may have been reloaded while a call was running.');
      return;
    }
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(data);
    } catch (err) {
      rethrowLater(err);
    }
  }

  function registerListener(event, eventId, callbackId) {
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(eventId, callbackId);
  }

  function unregisterListener(event, eventId) {
    var byId = listeners.get(event);
    if (!byId || !byId.has(eventId)) return;
    unregisterCallback(byId.get(eventId));
    byId.delete(eventId);
    if (byId.size === 0) listeners.delete(event);
  }

  function bytesOf(value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return Array.from(Uint8Array.from(value));
  }

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array || value instanceof ArrayBuffer) return bytesOf(value);
    if (value !== null && typeof value === 'object' && typeof value[SERIALIZE_TO_IPC] === 'function') {
      return value[SERIALIZE_TO_IPC]();
    }
    return value;
  }

  // The host reads JSON, so the payload is exactly what a JSON round trip leaves.
  function toJson(value) {
    var text = stringify(value, replacer);
    return text === undefined ? null : parse(text);
  }

  function isRaw(args) {
    return Array.isArray(args) || args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  }

  function buildMessage(cmd, args, options, callback, error) {
    var message = {
      cmd: cmd,
      callback: callback,
      error: error,
      payload: isRaw(args) ? bytesOf(args) : toJson(args),
      options: options === undefined ? null : toJson(options),
      invokeKey: INVOKE_KEY,
    };
    if (isRaw(args)) message.raw = true;
    return message;
  }

  function transport() {
    var webkit = window.webkit;
    var handlers = webkit && webkit.messageHandlers;
    return (handlers && handlers.ipc) || null;
  }

  function errorText(err) {
    return err && typeof err.message === 'string' ? err.message : String(err);
  }

  function post(ipc, message) {
    var answer;
    try {
      answer = Promise.resolve(ipc.postMessage(message));
    } catch (err) {
      answer = Promise.reject(err);
    }
    answer.then(
      function (reply) {
        if (reply && reply.ok === true) runCallback(message.callback, reply.payload);
        else runCallback(message.error, reply && 'payload' in reply ? reply.payload : 'Malformed answer from the host');
      },
      function (err) {
        runCallback(message.error, errorText(err));
      }
    );
  }

  // Several calls in one message cost the engine one message: calls made after the first in the same task go
  // together, and the host answers each through its callbacks as soon as it is done.
  var BATCH_MAX = 1000;

  function postBatch(ipc, messages) {
    var answer;
    try {
      answer = Promise.resolve(ipc.postMessage({ batch: messages, invokeKey: INVOKE_KEY }));
    } catch (err) {
      answer = Promise.reject(err);
    }
    var failAll = function (text) {
      messages.forEach(function (message) {
        runCallback(message.error, text);
      });
    };
    answer.then(
      function (reply) {
        if (reply && reply.ok === true) return;
        failAll(reply && 'payload' in reply ? reply.payload : 'Malformed answer from the host');
      },
      function (err) {
        failAll(errorText(err));
      }
    );
  }

  // Once a call has gone out in this task, the ones after it wait here for the end of the task.
  var outbox = null;

  function flushOutbox() {
    var pending = outbox;
    outbox = null;
    if (pending.length === 0) return;
    var ipc = transport();
    if (pending.length === 1) return post(ipc, pending[0]);
    for (var i = 0; i < pending.length; i += BATCH_MAX) postBatch(ipc, pending.slice(i, i + BATCH_MAX));
  }

  var queue = [];
  var pollTimer = null;

  function flushQueue() {
    var ipc = transport();
    if (!ipc) return;
    clearInterval(pollTimer);
    pollTimer = null;
    var pending = queue;
    queue = [];
    pending.forEach(function (message) {
      post(ipc, message);
    });
  }

  // Calls keep their order: while anything is queued, new calls queue behind it.
  function send(message) {
    var ipc = transport();
    if (ipc && queue.length === 0) {
      if (outbox) {
        outbox.push(message);
        return;
      }
      // The first call of a task goes at once: a lone call waits for nothing.
      outbox = [];
      afterThisTask(flushOutbox);
      post(ipc, message);
      return;
    }
    queue.push(message);
    if (pollTimer === null) pollTimer = setInterval(flushQueue, POLL_MS);
  }

  function invoke(cmd, args, options) {
    if (args === undefined) args = {};
    return new Promise(function (resolve, reject) {
      var callback = transformCallback(function (result) {
        unregisterCallback(error);
        resolve(result);
      }, true);
      var error = transformCallback(function (reason) {
        unregisterCallback(callback);
        reject(reason);
      }, true);
      var message;
      try {
        message = buildMessage(cmd, args, options, callback, error);
      } catch (err) {
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(err);
        return;
      }
      send(message);
    });
  }

  var metadata = Object.freeze({
    currentWindow: Object.freeze({ label: 'main' }),
    currentWebview: Object.freeze({ windowLabel: 'main', label: 'main' }),
  });

  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      invoke: invoke,
      registerListener: registerListener,
      unregisterListener: unregisterListener,
      metadata: metadata,
      SERIALIZE_TO_IPC: SERIALIZE_TO_IPC,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

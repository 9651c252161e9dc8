#include "shell/bridge_script.hpp"

namespace morva::shell {

// Messages to the shell are JSON text: {"kind":"invoke","cmd":...,"args":{...}} or {"kind":"openUrl","url":...}.
// Every answer is JSON text {"ok":true,"value":...}, {"ok":true,"table":{"keys":[...],"cells":[...]}} (a list
// of records) or {"ok":false,"error":"..."}, parsed here so that keys keep their order and a failure rejects with the
// plain message string.
const char* const kBridgeScript = R"JS((function () {
  'use strict';
  if (window.morvaIpc) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.morvaIpc;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var MALFORMED = 'malformed answer from the launcher';

  function reasonText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // An array of records sent as {keys, cells}: the cells of one record after another, each record made with the
  // keys in the order given, as JSON.parse would have made it.
  function fromTable(t) {
    var keys = t && t.keys, cells = t && t.cells;
    if (!Array.isArray(keys) || !Array.isArray(cells) || keys.length === 0 || cells.length % keys.length !== 0) {
      throw MALFORMED;
    }
    // Keys are strings only: any other value would be turned into one, ["__proto__"] into "__proto__".
    for (var j = 0; j < keys.length; j++) {
      if (typeof keys[j] !== 'string') throw MALFORMED;
    }
    var n = keys.length, out = [];
    for (var i = 0; i < cells.length; i += n) {
      var o = {};
      for (var k = 0; k < n; k++) {
        if (keys[k] === '__proto__') {
          Object.defineProperty(o, '__proto__', { value: cells[i + k], writable: true, enumerable: true, configurable: true });
        } else {
          o[keys[k]] = cells[i + k];
        }
      }
      out.push(o);
    }
    return out;
  }

  function call(message) {
    var sent;
    try {
      sent = post(JSON.stringify(message));
    } catch (e) {
      return Promise.reject(reasonText(e));
    }
    return Promise.resolve(sent).then(function (answer) {
      var r;
      try {
        r = JSON.parse(answer);
      } catch (e) {
        throw MALFORMED;
      }
      if (r && r.ok === true) return 'table' in r ? fromTable(r.table) : r.value;
      throw r && typeof r.error === 'string' ? r.error : MALFORMED;
    }, function (e) {
      throw reasonText(e);
    });
  }

  var listeners = new Map();
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    var name = String(event);
    var id = nextId++;
    var set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Map()));
    set.set(id, handler);
    return Promise.resolve(function unlisten() {
      var s = listeners.get(name);
      if (s && s.delete(id) && s.size === 0) listeners.delete(name);
    });
  }

  function deliver(event, payloadText) {
    var set = listeners.get(event);
    if (!set) return;
    var payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      return;
    }
    Array.from(set.values()).forEach(function (handler) {
      try {
        handler({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  Object.defineProperty(window, '__morvaIpcEmit', { value: deliver });
  Object.defineProperty(window, 'morvaIpc', {
    enumerable: true,
    value: Object.freeze({
      invoke: function (command, args) {
        return call({ kind: 'invoke', cmd: String(command), args: args === undefined ? {} : args });
      },
      listen: listen,
      openUrl: function (url) {
        return call({ kind: 'openUrl', url: String(url) });
      },
    }),
  });
})();
)JS";

}  // namespace morva::shell

/*
 * The page side of the whole-process web view benchmarks. The same pages run in the
 * product (through vellora.js and the echo plug-in) and in the raw WebKitGTK program
 * (through a minimal library of a few lines), so both sides do the same page work.
 * Results go back as one line starting with "BENCH ": through the console plug-in in
 * the product, through the "rawReport" handler in the raw program.
 */
(function (global) {
  'use strict';

  var handlers = (global.webkit && global.webkit.messageHandlers) || {};
  // The product keeps its handler out of the page's world; the raw program offers its own.
  var bridged = !handlers.rawEcho;

  // What a minimal library does: the entry out as JSON text, the answer parsed back.
  var rawCallbacks = new Map();
  var rawCounter = 0;
  global.rawEchoReply = function (text) {
    var entry = JSON.parse(text);
    var success = rawCallbacks.get(entry[0]);
    rawCallbacks.delete(entry[0]);
    success(entry[3][0]);
  };

  function rawExec(success, service, action, args) {
    var id = service + rawCounter++;
    rawCallbacks.set(id, success);
    // A program that replies answers through the promise; one that does not, by script.
    var reply = handlers.rawEcho.postMessage(JSON.stringify([id, service, action, args]));
    if (reply && typeof reply.then === 'function') {
      reply.then(global.rawEchoReply);
    }
  }

  function echo(payload, success) {
    if (bridged) {
      global.vellora.exec(success, function (error) {
        report({ error: 'echo failed: ' + JSON.stringify(error) });
      }, 'BridgeEcho', 'echo', [payload]);
    } else {
      rawExec(success, 'BridgeEcho', 'echo', [payload]);
    }
  }

  function report(result) {
    var line = 'BENCH ' + JSON.stringify(result);
    if (bridged) {
      global.vellora.exec(null, null, 'Console', 'logLevel', ['LOG', line]);
    } else {
      handlers.rawReport.postMessage(line);
    }
  }

  // The same small record the bridge benchmark sends per command.
  function payload(i) {
    return { id: i, name: 'item ' + i, tags: ['a', 'b'], score: i * 0.5 };
  }

  // A wrong answer ends the run with an error report; the driver then fails.
  function checked(i, answer) {
    if (!answer || answer.id !== i) {
      report({ error: 'echo answered ' + JSON.stringify(answer) + ' for ' + i });
      throw new Error('wrong echo');
    }
  }

  // One call at a time: each call waits for the answer of the one before.
  function sequential(count, done) {
    var i = 0;
    var start = performance.now();
    function next() {
      if (i === count) {
        done(performance.now() - start);
        return;
      }
      var n = i++;
      echo(payload(n), function (answer) {
        checked(n, answer);
        next();
      });
    }
    next();
  }

  // `count` calls fired at once, done when every answer is in.
  function pipelined(count, done) {
    var answered = 0;
    var start = performance.now();
    for (var n = 0; n < count; n++) {
      (function (k) {
        echo(payload(k), function (answer) {
          checked(k, answer);
          if (++answered === count) {
            done(performance.now() - start);
          }
        });
      })(n);
    }
  }

  function runRoundTrips(options) {
    // Warm both paths up before anything is timed.
    sequential(options.warmup, function () {
      pipelined(options.warmup, function () {
        var seqTimes = [];
        var pipeTimes = [];
        function seqRound() {
          if (seqTimes.length === options.rounds) {
            pipeRound();
            return;
          }
          sequential(options.sequential, function (ms) {
            seqTimes.push(ms);
            seqRound();
          });
        }
        function pipeRound() {
          if (pipeTimes.length === (options.pipelinedRounds || options.rounds)) {
            report({ sequentialCalls: options.sequential, sequentialMs: seqTimes,
                     pipelinedCalls: options.pipelined, pipelinedMs: pipeTimes });
            return;
          }
          pipelined(options.pipelined, function (ms) {
            pipeTimes.push(ms);
            pipeRound();
          });
        }
        seqRound();
      });
    });
  }

  // A string of `length` UTF-16 units: letters, with an "é" (two bytes in UTF-8) and an
  // emoji (a surrogate pair, four bytes) mixed in, so both encodings are on the way.
  function bigString(length) {
    var unit = '';
    for (var i = 0; unit.length < 997; i++) {
      unit += String.fromCharCode(97 + (i % 26));
    }
    unit += '\u00e9\ud83d\ude00';  // 1000 units
    var text = unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
    // A cut at the end must not leave half of a pair.
    return text.charCodeAt(length - 1) >= 0xd800 && text.charCodeAt(length - 1) <= 0xdbff
      ? text.slice(0, length - 1) + 'z' : text;
  }

  // The same positions in each answer: a cheap check inside the timed loop. The whole
  // text is compared on the untimed warm-up answers.
  function sameSample(sent, answer) {
    if (typeof answer !== 'string' || answer.length !== sent.length) {
      return false;
    }
    var points = [0, 997, 998, 999, 1000, 12345, 499998, 499999, sent.length - 1];
    for (var i = 0; i < points.length; i++) {
      var at = Math.min(points[i], sent.length - 1);
      if (answer.charCodeAt(at) !== sent.charCodeAt(at)) {
        return false;
      }
    }
    return true;
  }

  // One big string sent and answered, one call at a time, in rounds of `perRound` calls
  // (the page's clock is too coarse to time one call alone).
  function runStringEcho(options) {
    var text = bigString(options.length);
    var result = { length: text.length, utf8Bytes: new TextEncoder().encode(text).length,
                   perRound: options.perRound, ms: [] };
    var warm = 0;
    var inRound = 0;
    var start = 0;
    function fail(message) {
      report({ error: message });
    }
    function one() {
      echo(text, function (answer) {
        if (warm < options.warmup) {
          if (answer !== text) {
            fail('the echoed string differs: length ' + (answer && answer.length));
            return;
          }
          warm++;
          start = performance.now();
        } else {
          if (!sameSample(text, answer)) {
            fail('the echoed string differs at a sampled position');
            return;
          }
          if (++inRound === options.perRound) {
            result.ms.push((performance.now() - start) / options.perRound);
            inRound = 0;
            if (result.ms.length === options.rounds) {
              report(result);
              return;
            }
            start = performance.now();
          }
        }
        one();
      });
    }
    one();
  }

  function fetchBytes(url) {
    return fetch(url, { cache: 'no-store' }).then(function (response) {
      if (!response.ok && response.status !== 0) {
        throw new Error(url + ': status ' + response.status);
      }
      return response.arrayBuffer();
    });
  }

  // Each round fetches every small file at once, then the media file alone; all timed in
  // the page. The requests bypass the cache, so every round reaches the files again.
  function runFiles(options) {
    var names = [];
    for (var i = 0; i < options.smallFiles; i++) {
      names.push('small/f' + String(i).padStart(4, '0') + '.txt');
    }
    var result = { smallMs: [], mediaMs: [] };
    function round() {
      if (result.mediaMs.length === options.rounds) {
        report(result);
        return;
      }
      var start = performance.now();
      Promise.all(names.map(fetchBytes)).then(function (buffers) {
        result.smallMs.push(performance.now() - start);
        result.smallBytes = buffers.reduce(function (sum, b) { return sum + b.byteLength; }, 0);
        start = performance.now();
        return fetchBytes('media/big.mp4');
      }).then(function (buffer) {
        result.mediaMs.push(performance.now() - start);
        result.mediaBytes = buffer.byteLength;
        round();
      }).catch(function (error) {
        report({ error: String(error) });
      });
    }
    round();
  }

  // Large files read whole: through the file plug-in (from the sandbox's Documents)
  // against fetch() of the same bytes from the application's scheme, in turns.
  function readThroughPlugin(name) {
    return call('File', 'readAsArrayBuffer', ['vlrfile://localhost/persistent/' + name, 0, -1]);
  }

  function runBytes(options) {
    var result = { pluginMs: {}, fetchMs: {}, bytes: {} };
    var steps = [];
    var names = options.only ? [options.names[options.names.length - 1]] : options.names;
    var rounds = options.only ? 1 : options.rounds;
    names.forEach(function (name) {
      result.pluginMs[name] = [];
      result.fetchMs[name] = [];
      for (var i = 0; i < rounds; i++) {
        if (options.only !== 'fetch') {
          steps.push(['plugin', name]);
        }
        if (options.only !== 'plugin') {
          steps.push(['fetch', name]);
        }
      }
    });
    function next() {
      var step = steps.shift();
      if (!step) {
        report(result);
        return;
      }
      var start = performance.now();
      var read = step[0] === 'plugin' ? readThroughPlugin(step[1]) : fetchBytes(step[1]);
      read.then(function (buffer) {
        result[step[0] + 'Ms'][step[1]].push(performance.now() - start);
        result.bytes[step[1]] = buffer.byteLength;
        next();
      }).catch(function (error) {
        report({ error: String(error) });
      });
    }
    next();
  }

  // Many rows made inside SQLite, then (when asked) read back whole by SELECT *.
  function runRows(options) {
    var result = { rows: 0, jsonLength: 0 };
    call('SQLitePlugin', 'open', [{ name: 'bench.db', location: 'default' }]).then(function () {
      return sqlBatch([
        { sql: 'DROP TABLE IF EXISTS r' },
        { sql: 'CREATE TABLE r (id INTEGER, name TEXT, score REAL)' },
        { sql: 'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ' +
               "INSERT INTO r SELECT i, 'name ' || i, i * 0.5 FROM n", params: [options.rows - 1] }]);
    }).then(function () {
      if (!options.select) {
        return null;
      }
      return sqlBatch([{ sql: 'SELECT * FROM r' }]);
    }).then(function (answer) {
      if (answer) {
        result.rows = answer[0].result.rows.length;
        result.jsonLength = JSON.stringify(answer[0].result).length;
      }
      report(result);
    }).catch(function (error) {
      report({ error: String(error) });
    });
  }

  // Storage from the page: SQL through the plug-ins against IndexedDB in the same web
  // view, and key-value writes each awaited before the next.
  function call(service, action, args) {
    return new Promise(function (resolve, reject) {
      global.vellora.exec(resolve, function (error) {
        reject(new Error(service + '.' + action + ' failed: ' + JSON.stringify(error)));
      }, service, action, args);
    });
  }

  function sqlBatch(executes) {
    return call('SQLitePlugin', 'backgroundExecuteSqlBatch',
                [{ dbargs: { dbname: 'bench.db' }, executes: executes }]).then(function (answer) {
      answer.forEach(function (entry) {
        if (entry.type !== 'success') {
          throw new Error('SQL failed: ' + JSON.stringify(entry));
        }
      });
      return answer;
    });
  }

  function idbRequest(request) {
    return new Promise(function (resolve, reject) {
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { reject(request.error); };
    });
  }

  function idbDone(transaction) {
    return new Promise(function (resolve, reject) {
      transaction.oncomplete = function () { resolve(); };
      transaction.onerror = transaction.onabort = function () { reject(transaction.error); };
    });
  }

  function row(i) {
    return { id: i, name: 'item ' + i, score: i * 0.5 };
  }

  function runStorage(options) {
    var result = { rows: options.rows, puts: options.puts, insertMs: [], idbInsertMs: [],
                   selectMs: [], idbGetAllMs: [], kvMs: [] };
    var inserts = [{ sql: 'BEGIN' }];
    for (var i = 0; i < options.rows; i++) {
      var r = row(i);
      inserts.push({ sql: 'INSERT INTO t (id, name, score) VALUES (?, ?, ?)',
                     params: [r.id, r.name, r.score] });
    }
    inserts.push({ sql: 'COMMIT' });
    var idb;
    var start;

    function timed(list, work) {
      start = performance.now();
      return work().then(function (value) {
        list.push(performance.now() - start);
        return value;
      });
    }

    function round() {
      return sqlBatch([{ sql: 'DELETE FROM t' }])
        .then(function () {
          return timed(result.insertMs, function () { return sqlBatch(inserts); });
        })
        .then(function () {
          return idbDone(idb.transaction('t', 'readwrite').objectStore('t').clear().transaction);
        })
        .then(function () {
          return timed(result.idbInsertMs, function () {
            var transaction = idb.transaction('t', 'readwrite');
            var store = transaction.objectStore('t');
            for (var i = 0; i < options.rows; i++) {
              store.put(row(i));
            }
            return idbDone(transaction);
          });
        })
        .then(function () {
          return timed(result.selectMs, function () {
            return sqlBatch([{ sql: 'SELECT * FROM t' }]);
          });
        })
        .then(function (answer) {
          var rows = answer[0].result.rows;
          if (rows.length !== options.rows || rows[7].name !== 'item 7') {
            throw new Error('SELECT gave ' + rows.length + ' rows');
          }
          return timed(result.idbGetAllMs, function () {
            return idbRequest(idb.transaction('t').objectStore('t').getAll());
          });
        })
        .then(function (rows) {
          if (rows.length !== options.rows) {
            throw new Error('getAll gave ' + rows.length + ' rows');
          }
          return timed(result.kvMs, function () {
            var n = 0;
            function next() {
              if (n === options.puts) {
                return Promise.resolve();
              }
              var k = n++;
              return call('NativeStorage', 'setItem', ['key' + (k % 20), 'value ' + k]).then(next);
            }
            return next();
          });
        });
    }

    var rounds = 0;
    function more() {
      if (rounds++ === options.rounds) {
        report(result);
        return;
      }
      return round().then(more);
    }

    call('SQLitePlugin', 'open', [{ name: 'bench.db', dblocation: 'docs' }])
      .then(function () {
        return sqlBatch([{ sql: 'DROP TABLE IF EXISTS t' },
                         { sql: 'CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)' }]);
      })
      .then(function () {
        var open = indexedDB.open('bench', 1);
        open.onupgradeneeded = function () {
          open.result.createObjectStore('t', { keyPath: 'id' });
        };
        return idbRequest(open);
      })
      .then(function (db) {
        idb = db;
        return more();
      })
      .catch(function (error) {
        report({ error: String(error) });
      });
  }

  global.benchHarness = { runRoundTrips: runRoundTrips, runFiles: runFiles, runStorage: runStorage,
                         runBytes: runBytes, runRows: runRows,
                         runStringEcho: runStringEcho };

  global.addEventListener('error', function (event) {
    report({ error: String(event.message) });
  });
})(window);

/*
 * vellora.sql: SQLite databases in the application's sandbox.
 *
 *   const db = await vellora.sql.open('notes.db');            // location 'docs' by default
 *   await db.execute('CREATE TABLE IF NOT EXISTS note (text TEXT)');
 *   await db.execute('INSERT INTO note VALUES (?)', ['hello']); // -> { rows, rowsAffected, insertId }
 *   const results = await db.batch([{ sql: 'SELECT * FROM note' }]);
 *   await db.close();
 *   await vellora.sql.deleteDatabase('notes.db');
 *
 * Plug-in service: "SQLitePlugin".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'SQLitePlugin';
  var options = vellora.api.options;

  // One batch entry as the plug-in answers it, turned into { ok, ... }.
  function outcome(entry) {
    if (entry && entry.type === 'success') {
      var result = entry.result || {};
      var done = { ok: true, rows: result.rows || [], rowsAffected: result.rowsAffected || 0 };
      if (result.insertId !== undefined) {
        done.insertId = result.insertId;
      }
      return done;
    }
    return { ok: false, error: entry ? entry.error : 'no result' };
  }

  var check = vellora.api.argumentError;

  function statement(sql, params) {
    if (typeof sql !== 'string') {
      throw new TypeError('vellora.sql: the SQL text must be a string');
    }
    if (params !== undefined && params !== null && !Array.isArray(params)) {
      throw new TypeError('vellora.sql: params must be an array');
    }
    // Only what binds: an object or an array would otherwise go in as its JSON text.
    var error = check('vellora.sql', (params || []).map(function (value, at) {
      return ['parameter ' + (at + 1), value, 'bindable'];
    }));
    if (error) {
      throw error;
    }
    return params ? { sql: sql, params: params } : { sql: sql };
  }

  var LOCATIONS = ['docs', 'libs', 'nosync'];
  function location(where, opts) {
    var value = options(opts).location;
    return [['opts.location', value, function (v) {
      return v === undefined || LOCATIONS.indexOf(v) >= 0;
    }, "'docs', 'libs' or 'nosync'"]];
  }

  function Database(name) {
    this.name = name;
  }

  // Runs the statements in order, each on its own (a failure does not stop the rest);
  // resolves with one { ok: true, rows, rowsAffected, insertId? } or { ok: false, error }
  // per statement.
  Database.prototype.batch = function (statements) {
    if (!Array.isArray(statements)) {
      return Promise.reject(new TypeError('vellora.sql: batch takes an array of { sql, params }'));
    }
    var executes;
    try {
      executes = statements.map(function (s) {
        return statement(s && s.sql, s && s.params);
      });
    } catch (e) {
      return Promise.reject(e);
    }
    return vellora.call(SERVICE, 'backgroundExecuteSqlBatch',
                        [{ dbargs: { dbname: this.name }, executes: executes }])
      .then(function (answer) {
        return (answer || []).map(outcome);
      });
  };

  // One statement: resolves with { rows, rowsAffected, insertId? }, rejects with a
  // VelloraError whose detail is SQLite's { code, message }.
  Database.prototype.execute = function (sql, params) {
    return this.batch([{ sql: sql, params: params }]).then(function (results) {
      var result = results[0];
      if (!result || !result.ok) {
        throw new vellora.VelloraError(SERVICE, 'execute', result ? result.error : 'no result');
      }
      delete result.ok;
      return result;
    });
  };

  Database.prototype.close = function () {
    return vellora.call(SERVICE, 'close', [{ path: this.name }]).then(function () {});
  };

  vellora.sql = {
    // opts.location: 'docs' (default), 'libs' or 'nosync'.
    open: function (name, opts) {
      return vellora.api.checked('vellora.sql.open',
                                 [['name', name, 'text'], ['opts', opts, 'object?']].concat(location('open', opts)),
                                 function () {
        return vellora.call(SERVICE, 'open', [{ name: name, dblocation: options(opts).location || 'docs' }])
          .then(function () {
            return new Database(name);
          });
      });
    },
    deleteDatabase: function (name, opts) {
      return vellora.api.checked('vellora.sql.deleteDatabase',
                                 [['name', name, 'text'], ['opts', opts, 'object?']].concat(location('delete', opts)),
                                 function () {
        return vellora.call(SERVICE, 'delete', [{ path: name, dblocation: options(opts).location || 'docs' }])
          .then(function () {});
      });
    }
  };
})(typeof window !== 'undefined' ? window : this);

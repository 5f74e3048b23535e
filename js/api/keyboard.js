/*
 * vellora.keyboard: the on-screen keyboard.
 *
 *   vellora.keyboard.on('show', (height) => footer.style.bottom = height + 'px');
 *   vellora.keyboard.on('hide', () => footer.style.bottom = '0');
 *   vellora.keyboard.hide();
 *   vellora.keyboard.setResizeMode('body');            // 'native' (default), 'body', 'kestu', 'none'
 *   vellora.keyboard.setStyle('dark');
 *   vellora.keyboard.disableScroll(true);
 *   await vellora.keyboard.hideFormAccessoryBar(true);  // -> whether it is hidden now
 *
 * Events: 'showing' and 'show' (with the height), 'hiding', 'hide', and 'resize'
 * (padding, window height, element) in the resize modes that move the page itself:
 * the element's height is then set to leave room for the keyboard.
 *
 * The plug-in calls window.Keyboard.fireOn…; this module defines that object.
 * Plug-in service: "Keyboard".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'Keyboard';
  var events =
    vellora.api.events('vellora.keyboard', ['showing', 'show', 'hiding', 'hide', 'resize']);
  var fire = events.fire;

  // The plug-in answers none of these: each resolves once sent, so awaiting one never
  // waits for ever.
  function send(action, args) {
    vellora.exec(null, null, SERVICE, action, args);
    return Promise.resolve();
  }

  var keyboard = {
    isVisible: false,
    height: 0,
    on: events.on,
    hide: function () {
      return send('hide', []);
    },
    setResizeMode: function (mode) {
      return send('setResizeMode', [String(mode)]);
    },
    setStyle: function (style) {
      return send('keyboardStyle', [String(style)]);
    },
    disableScroll: function (disable) {
      return send('disableScroll', [!!disable]);
    },
    hideFormAccessoryBar: function (hide) {
      return vellora.call(SERVICE, 'hideFormAccessoryBar', hide === undefined ? [] : [!!hide]);
    }
  };

  // What the plug-in calls. A page that defines its own Keyboard keeps it.
  if (!global.Keyboard) {
    global.Keyboard = {
      fireOnShowing: function (height) { fire('showing', [height]); },
      fireOnShow: function (height) {
        keyboard.isVisible = true;
        keyboard.height = height;
        fire('show', [height]);
      },
      // The plug-in may call this through a timer it cancels when a show comes first.
      fireOnHiding: function () { fire('hiding', []); },
      fireOnHide: function () {
        keyboard.isVisible = false;
        keyboard.height = 0;
        fire('hide', []);
      },
      fireOnResize: function (padding, windowHeight, element) {
        if (element && element.style) {
          element.style.height = padding > 0 ? (windowHeight - padding) + 'px' : '';
        }
        fire('resize', [padding, windowHeight, element]);
      }
    };
  }

  vellora.keyboard = keyboard;
})(typeof window !== 'undefined' ? window : this);

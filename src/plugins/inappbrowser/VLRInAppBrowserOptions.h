/*
 * Carries the settings of one browser window from the options text to the code that builds and
 * styles it. parseOptions hands back a filled object, and the plugin then reads it through the
 * getters while it prepares the window. Plain fields begin at the defaults set in the private
 * section, so a reader gets a usable value even when the text did not mention the option. The
 * optional strings begin empty instead, which lets a reader tell "not given" from a given value.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The options of one "open" of the in-app browser, read from a list such as
// "location=no,toolbarposition=top". Made fresh for every open; never stored.
class VLRInAppBrowserOptions {
  public:
    // Every option at its default.
    VLRInAppBrowserOptions() = default;

    // Pieces are split at "," and "="; nothing is trimmed, names are compared in lower
    // case, unknown names and pieces without exactly one "=" are ignored, later pieces win.
    static VLRInAppBrowserOptions parseOptions(std::string_view options);

    // A boolean as the options text spells it: true when, after optional spaces, a sign
    // and leading zeros, it begins with "y", "t" (any case) or a digit 1 to 9.
    static bool boolValue(std::string_view text);

    bool location() const { return location_; }
    void setLocation(bool value) { location_ = value; }
    bool toolbar() const { return toolbar_; }
    void setToolbar(bool value) { toolbar_ = value; }
    // The reference points into this object, so copy the text if it has to outlive the options.
    const std::string& toolbarposition() const { return toolbarposition_; }
    void setToolbarposition(std::string value) { toolbarposition_ = std::move(value); }
    const std::optional<std::string>& closebuttoncaption() const { return closebuttoncaption_; }
    // Passing std::nullopt puts the option back to "not given", which is not the same as an empty
    // caption.
    void setClosebuttoncaption(std::optional<std::string> value) {
        closebuttoncaption_ = std::move(value);
    }
    const std::optional<std::string>& closebuttoncolor() const { return closebuttoncolor_; }
    void setClosebuttoncolor(std::optional<std::string> value) {
        closebuttoncolor_ = std::move(value);
    }
    bool lefttoright() const { return lefttoright_; }
    void setLefttoright(bool value) { lefttoright_ = value; }
    bool hidenavigationbuttons() const { return hidenavigationbuttons_; }
    void setHidenavigationbuttons(bool value) { hidenavigationbuttons_ = value; }
    const std::optional<std::string>& navigationbuttoncolor() const {
        return navigationbuttoncolor_;
    }
    void setNavigationbuttoncolor(std::optional<std::string> value) {
        navigationbuttoncolor_ = std::move(value);
    }
    const std::optional<std::string>& toolbarcolor() const { return toolbarcolor_; }
    void setToolbarcolor(std::optional<std::string> value) { toolbarcolor_ = std::move(value); }
    bool toolbartranslucent() const { return toolbartranslucent_; }
    void setToolbartranslucent(bool value) { toolbartranslucent_ = value; }
    bool cleardata() const { return cleardata_; }
    void setCleardata(bool value) { cleardata_ = value; }
    bool clearcache() const { return clearcache_; }
    void setClearcache(bool value) { clearcache_ = value; }
    bool clearsessioncache() const { return clearsessioncache_; }
    void setClearsessioncache(bool value) { clearsessioncache_ = value; }
    bool hidespinner() const { return hidespinner_; }
    void setHidespinner(bool value) { hidespinner_ = value; }
    const std::optional<std::string>& presentationstyle() const { return presentationstyle_; }
    void setPresentationstyle(std::optional<std::string> value) {
        presentationstyle_ = std::move(value);
    }
    const std::optional<std::string>& transitionstyle() const { return transitionstyle_; }
    void setTransitionstyle(std::optional<std::string> value) {
        transitionstyle_ = std::move(value);
    }
    bool enableviewportscale() const { return enableviewportscale_; }
    void setEnableviewportscale(bool value) { enableviewportscale_ = value; }
    bool mediaplaybackrequiresuseraction() const { return mediaplaybackrequiresuseraction_; }
    void setMediaplaybackrequiresuseraction(bool value) {
        mediaplaybackrequiresuseraction_ = value;
    }
    bool allowinlinemediaplayback() const { return allowinlinemediaplayback_; }
    void setAllowinlinemediaplayback(bool value) { allowinlinemediaplayback_ = value; }
    bool hidden() const { return hidden_; }
    void setHidden(bool value) { hidden_ = value; }
    bool disallowoverscroll() const { return disallowoverscroll_; }
    void setDisallowoverscroll(bool value) { disallowoverscroll_ = value; }
    const std::string& beforeload() const { return beforeload_; }
    void setBeforeload(std::string value) { beforeload_ = std::move(value); }

  private:
    bool location_ = true;
    bool toolbar_ = true;
    // A plain string rather than an optional, because the toolbar call takes a position on every
    // open.
    std::string toolbarposition_ = "bottom";
    // The plugin restyles the close button when this or the colour is given; with both empty the
    // button is left as it is.
    std::optional<std::string> closebuttoncaption_;
    std::optional<std::string> closebuttoncolor_;
    // Together with hidenavigationbuttons this picks the index at which a restyled close button is
    // placed.
    bool lefttoright_ = false;
    bool hidenavigationbuttons_ = false;
    std::optional<std::string> navigationbuttoncolor_;
    std::optional<std::string> toolbarcolor_;
    bool toolbartranslucent_ = true;
    bool cleardata_ = false;
    bool clearcache_ = false;
    bool clearsessioncache_ = false;
    bool hidespinner_ = false;
    // Compared without regard to case: "pagesheet" and "formsheet" are recognised, and anything
    // else, or nothing, gives full screen.
    std::optional<std::string> presentationstyle_;
    // Handled like the presentation style: "fliphorizontal" and "crossdissolve" are recognised,
    // and the rest falls back to the vertical cover.
    std::optional<std::string> transitionstyle_;
    bool enableviewportscale_ = false;
    bool mediaplaybackrequiresuseraction_ = false;
    bool allowinlinemediaplayback_ = false;
    // True loads the page without putting the browser on screen; a later "show" action can present
    // it.
    bool hidden_ = false;
    bool disallowoverscroll_ = false;
    // Empty means that script is not asked before a load. "yes" asks for top-level loads of any
    // method, "get" for those made with GET, and "post" is answered with an error event.
    std::string beforeload_;
};

}  // namespace vellora

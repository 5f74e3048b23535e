#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vellora {

class VLRInvokedUrlCommand;
class VLRPlugin;

// A plug-in class's script actions: action name -> member function. Each class
// declares its table in one place, so a missing action is told from an existing one.
class VLRActionTable {
  public:
    using Invoker = std::function<void(VLRPlugin&, const VLRInvokedUrlCommand&)>;

    VLRActionTable() = default;

    template <typename Plugin>
    using Action = void (Plugin::*)(const VLRInvokedUrlCommand&);

    template <typename Plugin>
    static VLRActionTable of(
        std::initializer_list<std::pair<std::string_view, Action<Plugin>>> actions) {
        VLRActionTable table;
        for (const auto& action : actions) {
            const auto member = action.second;
            table.actions_.emplace(
                std::string(action.first),
                [member](VLRPlugin& plugin, const VLRInvokedUrlCommand& command) {
                    (static_cast<Plugin&>(plugin).*member)(command);
                });
        }
        return table;
    }

    const Invoker* find(std::string_view action) const {
        const auto it = actions_.find(action);
        return it == actions_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, Invoker, std::less<>> actions_;
};

}  // namespace vellora

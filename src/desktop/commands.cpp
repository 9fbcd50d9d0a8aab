// The desktop commands: one table of name, argument readers and body. The handler finds a name
// exactly, reads the arguments in the table's order (the first that cannot be read ends the call
// with its text), runs the body and replies with compact JSON or the body's plain error text.
// Commands that wait for something outside the program (a script, a dialog) wait on a thread of
// their own and reply from there; the dispatcher keeps later calls queued until then.
#include "desktop/commands.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/assets.hpp"
#include "desktop/arguments.hpp"
#include "desktop/launch_picker.hpp"
#include "desktop/state.hpp"
#include "framework/app.hpp"
#include "framework/commands.hpp"
#include "grid/json.hpp"
#include "grid/references.hpp"
#include "grid/validation.hpp"
#include "json/record.hpp"
#include "json/write.hpp"
#include "smart_layout/config.hpp"
#include "smart_layout/normalize.hpp"
#include "smart_layout/storage.hpp"
#include "token/token.hpp"
#include "util/file.hpp"
#include "util/store.hpp"

namespace tolvex::desktop {

// The largest upload, as the page sends it (a base64 data URL in its JSON), fits in the largest
// request the framework takes.
static_assert((assets::kMaxAssetBytes + 2) / 3 * 4 + std::size_t{1024} * 1024 <= framework::kMaxRequestBytes);

namespace {

using nlohmann::ordered_json;
using namespace arguments;

// A command's result, or its plain error text.
using Outcome = Result<ordered_json>;

template <class T>
Outcome value_of(FileResult<T> result) {
  if (!result) return fail(std::move(result).error().text);
  return json::write_value(*result);
}

// An edit that puts the new value that `make(current)` computes (a Result) in the draft, or
// refuses with its text.
template <class T, class Make>
auto new_value(Make make) {
  return [make = std::move(make)](Draft<T>& draft) -> Status {
    auto next = make(draft.current());
    if (!next) return fail(std::move(next).error());
    draft.replace(std::move(next).value());
    return {};
  };
}

// "Recovered Layout": the name of a layout that set_grid_layout adds for an active id that no
// saved layout has.
constexpr std::string_view kRecoveredLayoutName = "Recovered Layout";

// --- server, token and action log ----------------------------------------------------------

Outcome get_server_info(const DesktopState& state) {
  return to_json(state.server_info());
}

Outcome get_server_dashboard(const DesktopState& state) {
  return to_json(state.server_state->dashboard_status());
}

Outcome get_action_logs(const DesktopState& state) {
  return json::write_value(state.server_state->action_log().current());
}

Outcome get_action_logs_page(const DesktopState& state, std::optional<std::uint32_t> page,
                             std::optional<std::uint32_t> page_size) {
  return to_json(state.server_state->action_log().page(page.value_or(1), page_size.value_or(100)));
}

Outcome get_action_logs_stats(const DesktopState& state) {
  return to_json(state.server_state->action_log().stats());
}

Outcome clear_action_logs(const DesktopState& state) {
  state.server_state->action_log().clear();
  return to_json(state.server_state->action_log().stats());
}

// Saved first, then in force: the file and the token compared at authentication never differ. A
// new token ends every connection that authenticated with the old one; the same token ends nobody.
Outcome set_server_token(const DesktopState& state, std::string token) {
  auto saved = state.server_state->token().replace(std::move(token));
  if (!saved) return fail(std::move(saved).error());
  return to_json(state.server_info());
}

Outcome generate_server_token(const DesktopState& state) {
  return set_server_token(state, token::generate_token());
}

// --- layouts and smart layout --------------------------------------------------------------

Outcome get_grid_layouts(const DesktopState& state) {
  return grid::to_json(*state.server_state->grid_store_snapshot());
}

Outcome set_grid_layouts(const DesktopState& state, grid::GridLayoutStore store) {
  auto committed = state.server_state->layouts().commit([&](Draft<grid::GridLayoutStore>& draft) {
    draft.replace(std::move(store));
    return Status{};
  });
  if (!committed) return fail(std::move(committed).error());
  return grid::to_json(**committed);
}

Outcome get_grid_layout(const DesktopState& state) {
  return grid::to_json(state.server_state->current_grid_layout());
}

Outcome set_grid_layout(const DesktopState& state, grid::GridLayout layout) {
  if (Status valid = grid::validation::validate_layout(layout); !valid) return fail(valid.error());
  // The store in force is copied under the writer lock, so an automatic switch made just before
  // is kept.
  auto committed = state.server_state->layouts().commit([&](Draft<grid::GridLayoutStore>& draft) {
    grid::GridLayoutStore& next = draft.edit();
    auto saved = std::find_if(next.layouts.begin(), next.layouts.end(),
                              [&](const grid::SavedGridLayout& s) { return s.id == next.active_layout_id; });
    if (saved != next.layouts.end())
      saved->layout = std::move(layout);
    else
      next.layouts.push_back({next.active_layout_id, std::string(kRecoveredLayoutName), std::move(layout)});
    return Status{};
  });
  if (!committed) return fail(std::move(committed).error());
  return grid::to_json(state.server_state->current_grid_layout());
}

Outcome get_smart_layout_config(const DesktopState& state) {
  return smart_layout::to_json(state.smart_layout_config());
}

Outcome set_smart_layout_config(const DesktopState& state, const smart_layout::SmartLayoutConfig& config) {
  auto normalized = smart_layout::normalize_config(config);
  if (!normalized) return fail(std::move(normalized).error());
  // Checked against the layouts under their writer lock, so no commit can remove a layout that a
  // rule names between the check and the save (the commit takes the two locks in this order too).
  auto saved = state.server_state->layouts().hold(
      [&](const grid::GridLayoutStore& layouts)
          -> Result<std::shared_ptr<const smart_layout::SmartLayoutConfig>> {
        if (Status known = smart_layout::validate_layout_references(*normalized, layouts); !known)
          return fail(known.error());
        return state.smart_layout->replace(std::move(normalized).value());
      });
  if (!saved) return fail(std::move(saved).error());
  if (auto applied = state.apply_smart_layout(); !applied)
    print_line("smart layout apply failed after config update: " + applied.error());
  return smart_layout::to_json(**saved);
}

// --- scripts ------------------------------------------------------------------------------------

Outcome get_user_scripts_store(const DesktopState& state) {
  return scripts::to_json(*state.scripts_store->snapshot());
}

// The scripts' home is shared by the desktop and the LAN side, so a change is in force for both at
// once; it holds the writer lock from the copy through the save to the replacement, so nothing
// written in between is overwritten.
Outcome upsert_user_script(const DesktopState& state, UpsertUserScriptPayload script) {
  auto saved = state.scripts_store->change(
      new_value<scripts::UserScriptsStore>([&](const scripts::UserScriptsStore& current) {
        std::optional<std::string_view> id;
        if (script.id) id = *script.id;
        return scripts::upsert_script(current, id, script.name, script.language, script.code);
      }));
  if (!saved) return fail(std::move(saved).error());
  return scripts::to_json(**saved);
}

// The script is gone, so the buttons that ran it now do nothing: a layout commit when one did.
Outcome delete_user_script(const DesktopState& state, std::string script_id) {
  auto saved = state.scripts_store->change(new_value<scripts::UserScriptsStore>(
      [&](const scripts::UserScriptsStore& current) { return scripts::delete_script(current, script_id); }));
  if (!saved) return fail(std::move(saved).error());
  auto cleaned = state.server_state->layouts().commit([&](Draft<grid::GridLayoutStore>& draft) {
    auto [next, changed] = grid::references::strip_script_actions_from_store(draft.current(), script_id);
    if (changed) draft.replace(std::move(next));
    return Status{};
  });
  if (!cleaned) return fail(std::move(cleaned).error());
  return scripts::to_json(**saved);
}

Outcome run_user_script(const RunUserScriptPayload& script) {
  auto ran = scripts::run_script_capture(script.language, script.code);
  if (!ran) return fail(std::move(ran).error());
  return scripts::to_json(*ran);
}

// --- variables ----------------------------------------------------------------------------------

Outcome get_variables_snapshot(const DesktopState& state) {
  return variables::to_json(state.variables_snapshot());
}

// Through the variables' home, which a press's set_variable step changes too.
template <class Change>
Outcome change_variables(const DesktopState& state, Change&& change) {
  auto saved =
      state.user_variables->change(new_value<variables::UserVariables>(std::forward<Change>(change)));
  if (!saved) return fail(std::move(saved).error());
  return variables::to_json(state.variables_snapshot());
}

Outcome upsert_user_variable(const DesktopState& state, std::string name, std::string value,
                             std::optional<std::string> previous_name) {
  return change_variables(state, [&](const variables::UserVariables& current) {
    std::optional<std::string_view> previous;
    if (previous_name) previous = *previous_name;
    return variables::upsert_user_variable(current, name, value, previous);
  });
}

Outcome delete_user_variable(const DesktopState& state, std::string name) {
  return change_variables(state, [&](const variables::UserVariables& current) {
    return variables::delete_user_variable(current, name);
  });
}

// --- media --------------------------------------------------------------------------------------

Outcome list_media_assets(const DesktopState& state) {
  return value_of(assets::list_assets(state.media_dir));
}

Outcome list_media_folders(const DesktopState& state) {
  return value_of(assets::list_folders(state.media_dir));
}

Outcome create_media_folder(const DesktopState& state, const std::string& folder_path) {
  if (auto made = assets::create_folder(state.media_dir, folder_path); !made) return fail(made.error().text);
  return list_media_folders(state);
}

Outcome delete_media_folder(const DesktopState& state, const std::string& folder_path) {
  if (auto gone = assets::delete_folder(state.media_dir, folder_path); !gone) return fail(gone.error().text);
  return list_media_folders(state);
}

Outcome upload_media_asset(const DesktopState& state, const std::string& file_name, std::string data_url,
                           std::optional<std::string> folder_path) {
  std::optional<std::string_view> folder;
  if (folder_path) folder = *folder_path;
  auto saved = assets::save_asset_from_data_url(state.media_dir, file_name, data_url, folder);
  data_url = {};  // the upload's text is the largest value a command holds: gone before the reply
  if (!saved) return fail(std::move(saved).error().text);
  return assets::to_json(*saved);
}

Outcome delete_media_asset(const DesktopState& state, std::string asset_id) {
  auto listed = assets::list_assets(state.media_dir);
  if (!listed) return fail(std::move(listed).error().text);
  auto found = std::find_if(listed->begin(), listed->end(),
                            [&](const assets::MediaAssetInfo& info) { return info.id == asset_id; });
  std::optional<std::string> url_path;
  if (found != listed->end()) url_path = found->url_path;
  if (auto gone = assets::delete_asset(state.media_dir, asset_id); !gone) return fail(gone.error().text);
  if (url_path) {
    auto cleaned = state.server_state->layouts().commit([&](Draft<grid::GridLayoutStore>& draft) {
      auto [next, changed] = grid::references::strip_asset_references_from_store(draft.current(), *url_path);
      if (changed) draft.replace(std::move(next));
      return Status{};
    });
    if (!cleaned) return fail(std::move(cleaned).error());
  }
  return list_media_assets(state);
}

// --- launch-application aids -------------------------------------------------------------------

Outcome pick_launch_command() {
  std::optional<std::string> path = pick_launch_command_path();
  return path ? ordered_json(std::move(*path)) : ordered_json(nullptr);
}

Outcome list_installed_applications() {
  return ordered_json::array();
}

// --- the table ------------------------------------------------------------------------------------

void send(framework::Reply& reply, Outcome outcome) {
  if (outcome)
    reply.ok(json::compact(*outcome));
  else
    reply.fail(std::move(outcome).error());
}

// Reads every argument in order; the first one that cannot be read gives the call's error.
template <class... Readers>
Result<std::tuple<typename Readers::Value...>> read_arguments(framework::Invocation& inv,
                                                              const Readers&... readers) {
  ArgumentObject object(inv.name, inv.args, inv.bytes);
  std::optional<std::string> error;
  [[maybe_unused]] auto one = [&](const auto& reader) {
    using Value = typename std::decay_t<decltype(reader)>::Value;
    if (error) return Value{};
    auto value = reader.read(object);
    if (!value) {
      error = std::move(value).error();
      return Value{};
    }
    return std::move(value).value();
  };
  // Braced initialisation runs the readers left to right.
  std::tuple<typename Readers::Value...> values{one(readers)...};
  if (error) return fail(std::move(*error));
  return values;
}

using Runner = std::function<void(framework::Invocation&)>;

struct Command {
  std::string_view name;
  Runner run;
};

// A command that reads the desktop state first, then its arguments, and answers at once.
template <class Body, class... Readers>
Runner with_state(Body body, Readers... readers) {
  return [body, readers...](framework::Invocation& inv) {
    auto state = inv.app.state<DesktopState>();
    if (!state)
      return inv.reply.fail("Command " + inv.name + " needs the desktop state, which is not registered");
    auto values = read_arguments(inv, readers...);
    if (!values) return inv.reply.fail(std::move(values).error());
    send(inv.reply,
         std::apply([&](auto&&... v) { return body(*state, std::move(v)...); }, std::move(*values)));
  };
}

// A command that reads only its arguments and answers at once.
template <class Body, class... Readers>
Runner plain(Body body, Readers... readers) {
  return [body, readers...](framework::Invocation& inv) {
    auto values = read_arguments(inv, readers...);
    if (!values) return inv.reply.fail(std::move(values).error());
    send(inv.reply, std::apply([&](auto&&... v) { return body(std::move(v)...); }, std::move(*values)));
  };
}

// A command that waits for something outside the program: its arguments are read here, the body
// runs on a thread of its own and replies from there when it ends, so the window goes on drawing.
template <class Body, class... Readers>
Runner waits(Body body, Readers... readers) {
  return [body, readers...](framework::Invocation& inv) {
    auto values = read_arguments(inv, readers...);
    if (!values) return inv.reply.fail(std::move(values).error());
    std::thread([body, reply = std::move(inv.reply), values = std::move(*values)]() mutable {
      send(reply, std::apply([&](auto&&... v) { return body(std::move(v)...); }, std::move(values)));
    }).detach();
  };
}

using StoreArg = Record<grid::GridLayoutStore, grid::read_layout_store>;
using LayoutArg = Record<grid::GridLayout, grid::read_layout>;
using ConfigArg = Record<smart_layout::SmartLayoutConfig, smart_layout::read_config>;
using UpsertScriptArg = Record<UpsertUserScriptPayload, read_upsert_script_payload>;
using RunScriptArg = Record<RunUserScriptPayload, read_run_script_payload>;

// Every command: its name, then the body with its arguments in the order they are read.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"get_server_info", with_state(get_server_info)},
      {"get_server_dashboard", with_state(get_server_dashboard)},
      {"get_action_logs", with_state(get_action_logs)},
      {"get_action_logs_page",
       with_state(get_action_logs_page, OptionalCount{"page"}, OptionalCount{"pageSize"})},
      {"get_action_logs_stats", with_state(get_action_logs_stats)},
      {"clear_action_logs", with_state(clear_action_logs)},
      {"generate_server_token", with_state(generate_server_token)},
      {"set_server_token", with_state(set_server_token, Text{"token"})},
      {"get_grid_layouts", with_state(get_grid_layouts)},
      {"set_grid_layouts", with_state(set_grid_layouts, StoreArg{"store"})},
      {"get_grid_layout", with_state(get_grid_layout)},
      {"set_grid_layout", with_state(set_grid_layout, LayoutArg{"layout"})},
      {"get_smart_layout_config", with_state(get_smart_layout_config)},
      {"set_smart_layout_config", with_state(set_smart_layout_config, ConfigArg{"config"})},
      {"list_media_assets", with_state(list_media_assets)},
      {"list_media_folders", with_state(list_media_folders)},
      {"create_media_folder", with_state(create_media_folder, Text{"folderPath"})},
      {"delete_media_folder", with_state(delete_media_folder, Text{"folderPath"})},
      {"upload_media_asset",
       with_state(upload_media_asset, Text{"fileName"}, Text{"dataUrl"}, OptionalText{"folderPath"})},
      {"delete_media_asset", with_state(delete_media_asset, Text{"assetId"})},
      {"get_user_scripts_store", with_state(get_user_scripts_store)},
      {"upsert_user_script", with_state(upsert_user_script, UpsertScriptArg{"script"})},
      {"delete_user_script", with_state(delete_user_script, Text{"scriptId"})},
      {"run_user_script", waits(run_user_script, RunScriptArg{"script"})},
      {"get_variables_snapshot", with_state(get_variables_snapshot)},
      {"upsert_user_variable",
       with_state(upsert_user_variable, Text{"name"}, Text{"value"}, OptionalText{"previousName"})},
      {"delete_user_variable", with_state(delete_user_variable, Text{"name"})},
      {"pick_launch_command", waits(pick_launch_command)},
      {"list_installed_applications", plain(list_installed_applications)},
  };
  return table;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& c : commands()) names.push_back(c.name);
  return names;
}

framework::Handled handle_command(framework::Invocation& invocation) {
  for (const Command& c : commands()) {
    if (c.name != invocation.name) continue;
    c.run(invocation);
    return framework::Handled::Yes;
  }
  return framework::Handled::No;
}

}  // namespace tolvex::desktop

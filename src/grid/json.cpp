// Readers and writers of the grid records. Readers work on parsed nodes, so JSON text and value
// trees go through the same code; writers keep the declaration order of every record.
#include "grid/json.hpp"

#include <nlohmann/json.hpp>

#include "json/reader.hpp"

namespace tolvex::grid {

using json::Check;
using json::Field;
using json::field;
using json::Kind;
using json::Need;
using json::Node;
using json::Read;

namespace {

constexpr std::string_view kHorizontalNames[] = {"left", "center", "right"};
constexpr std::string_view kVerticalNames[] = {"top", "center", "bottom"};
constexpr std::string_view kTriggerNames[] = {"tap", "double_tap", "hold", "press", "release"};
constexpr std::size_t kVariantCount = std::size(kActionTags);

// Whether the action is the "action" of a step, where a variant number may stand for the tag.
enum class TagForm : std::uint8_t { NameOnly, NameOrIndex };

Read<GridAction> read_action_as(const Node& node, TagForm form);
Read<std::vector<GridActionStep>> read_steps(const Node& node);

// --- actions -------------------------------------------------------------------------------

template <auto Member>
Check steps_field(const Node& node, typename json::member_traits<decltype(Member)>::record& record) {
  return json::assign<Member>(read_steps(node), record);
}

const Field<GridAction::BrightnessAdjust> kBrightnessAdjustFields[] = {
    {"delta", Need::Required, field<&GridAction::BrightnessAdjust::delta>},
};
const Field<GridAction::BrightnessSet> kBrightnessSetFields[] = {
    {"value", Need::Required, field<&GridAction::BrightnessSet::value>},
};
const Field<GridAction::OpenUrl> kOpenUrlFields[] = {
    {"url", Need::Required, field<&GridAction::OpenUrl::url>},
};
const Field<GridAction::LaunchApp> kLaunchAppFields[] = {
    {"command", Need::Required, field<&GridAction::LaunchApp::command>},
    {"args", Need::Default, field<&GridAction::LaunchApp::args>},
};
const Field<GridAction::SetVariable> kSetVariableFields[] = {
    {"name", Need::Required, field<&GridAction::SetVariable::name>},
    {"value", Need::Required, field<&GridAction::SetVariable::value>},
};
const Field<GridAction::RunScript> kRunScriptFields[] = {
    {"scriptId", Need::Required, field<&GridAction::RunScript::script_id>, "script_id"},
};
const Field<GridAction::MultiAction> kMultiActionFields[] = {
    {"steps", Need::Default, steps_field<&GridAction::MultiAction::steps>},
};
const Field<GridAction::MultiActionSwitch> kMultiActionSwitchFields[] = {
    {"onSteps", Need::Default, steps_field<&GridAction::MultiActionSwitch::on_steps>, "on_steps"},
    {"offSteps", Need::Default, steps_field<&GridAction::MultiActionSwitch::off_steps>, "off_steps"},
    {"initialStateOn", Need::Default, field<&GridAction::MultiActionSwitch::initial_state_on>,
     "initial_state_on"},
};

template <class V>
Read<GridAction> read_variant(const Node& fields_node, std::string_view name,
                              std::span<const Field<V>> fields, std::size_t first_index) {
  Read<V> r = json::read_struct<V>(fields_node, name, fields, V{}, first_index);
  if (!r) return fail(std::move(r).error());
  return GridAction(std::move(r).value());
}

template <class V, std::size_t N>
Read<GridAction> read_variant(const Node& n, std::string_view name, const Field<V> (&fields)[N],
                              std::size_t first) {
  return read_variant<V>(n, name, std::span<const Field<V>>(fields, N), first);
}

Read<std::size_t> read_tag(const Node& tag, TagForm form) {
  if (tag.kind == Kind::String) {
    for (std::size_t i = 0; i < kVariantCount; ++i)
      if (kActionTags[i] == tag.text) return i;
    return fail(json::unknown_variant(tag.text, kActionTags, json::error_position(tag)));
  }
  if (form == TagForm::NameOrIndex && tag.kind == Kind::Integer && !tag.negative) {
    if (tag.magnitude < kVariantCount) return static_cast<std::size_t>(tag.magnitude);
    return fail(json::invalid_value(tag, "variant index 0 <= i < 9"));
  }
  return fail(json::invalid_type(tag, "variant identifier"));
}

// The variant's fields come from `fields_node`: the object without its "type" entry, or the
// array whose element 0 is the tag (`first` = 1).
Read<GridAction> read_variant_fields(std::size_t variant, const Node& n, std::size_t first) {
  switch (variant) {
    case 0:
      return read_variant<GridAction::None>(n, "struct variant GridAction::None",
                                            std::span<const Field<GridAction::None>>{}, first);
    case 1:
      return read_variant(n, "struct variant GridAction::BrightnessAdjust", kBrightnessAdjustFields, first);
    case 2:
      return read_variant(n, "struct variant GridAction::BrightnessSet", kBrightnessSetFields, first);
    case 3:
      return read_variant(n, "struct variant GridAction::OpenUrl", kOpenUrlFields, first);
    case 4:
      return read_variant(n, "struct variant GridAction::LaunchApp", kLaunchAppFields, first);
    case 5:
      return read_variant(n, "struct variant GridAction::SetVariable", kSetVariableFields, first);
    case 6:
      return read_variant(n, "struct variant GridAction::RunScript", kRunScriptFields, first);
    case 7:
      return read_variant(n, "struct variant GridAction::MultiAction", kMultiActionFields, first);
    default:
      return read_variant(n, "struct variant GridAction::MultiActionSwitch", kMultiActionSwitchFields, first);
  }
}

Read<GridAction> read_action_as(const Node& node, TagForm form) {
  if (node.kind == Kind::Object) {
    // The tag may stand anywhere, so it is set aside before the fields are read.
    Node rest;
    rest.kind = Kind::Object;
    rest.start = node.start;
    rest.end = node.end;
    const Node* tag = nullptr;
    for (const json::Member& m : node.members) {
      if (m.key == "type") {
        if (tag) return fail(json::duplicate_field("type", m.key_end));
        tag = &m.value;
      } else {
        rest.members.push_back(m);
      }
    }
    if (!tag) return fail(json::missing_field("type", node.end));
    Read<std::size_t> variant = read_tag(*tag, form);
    if (!variant) return fail(std::move(variant).error());
    return read_variant_fields(*variant, rest, 0);
  }
  if (node.kind == Kind::Array) {
    if (node.items.empty()) return fail(json::missing_field("type", node.end));
    Read<std::size_t> variant = read_tag(node.items.front(), form);
    if (!variant) return fail(std::move(variant).error());
    return read_variant_fields(*variant, node, 1);
  }
  return fail(json::invalid_type(node, "internally tagged enum GridAction"));
}

Check step_action_field(const Node& node, GridActionStep& step) {
  Read<GridAction> r = read_action_as(node, TagForm::NameOrIndex);
  if (!r) return fail(std::move(r).error());
  step.action = Box<GridAction>(std::move(r).value());
  return {};
}

const Field<GridActionStep> kStepFields[] = {
    {"delayMs", Need::Default, field<&GridActionStep::delay_ms>, "delay_ms"},
    {"action", Need::Required, step_action_field},
};

Read<std::vector<GridActionStep>> read_steps(const Node& node) {
  return json::read_list<GridActionStep>(node, read_action_step);
}

// --- buttons -------------------------------------------------------------------------------

template <auto Member>
Check optional_action_field(const Node& node, GridButtonInteractions& record) {
  Read<GridAction> r = read_action(node);
  if (!r) return fail(std::move(r).error());
  record.*Member = std::move(r).value();
  return {};
}

const Field<GridButtonInteractions> kInteractionFields[] = {
    {"onTap", Need::Optional, optional_action_field<&GridButtonInteractions::on_tap>},
    {"onDoubleTap", Need::Optional, optional_action_field<&GridButtonInteractions::on_double_tap>},
    {"onHold", Need::Optional, optional_action_field<&GridButtonInteractions::on_hold>},
    {"onPress", Need::Optional, optional_action_field<&GridButtonInteractions::on_press>},
    {"onRelease", Need::Optional, optional_action_field<&GridButtonInteractions::on_release>},
};

Check horizontal_field(const Node& node, GridButtonStyle& style) {
  Read<GridHorizontalAlign> r = read_horizontal_align(node);
  if (!r) return fail(std::move(r).error());
  style.title_horizontal_align = *r;
  return {};
}

Check vertical_field(const Node& node, GridButtonStyle& style) {
  Read<GridVerticalAlign> r = read_vertical_align(node);
  if (!r) return fail(std::move(r).error());
  style.title_vertical_align = *r;
  return {};
}

const Field<GridButtonStyle> kButtonStyleFields[] = {
    {"backgroundColor", Need::Default, field<&GridButtonStyle::background_color>},
    {"backgroundMediaUrl", Need::Default, field<&GridButtonStyle::background_media_url>},
    {"titleHorizontalAlign", Need::Default, horizontal_field},
    {"titleVerticalAlign", Need::Default, vertical_field},
    {"titleFontSize", Need::Default, field<&GridButtonStyle::title_font_size>},
};

Check button_action_field(const Node& node, GridButton& button) {
  return json::assign<&GridButton::action>(read_action(node), button);
}
Check interactions_field(const Node& node, GridButton& button) {
  return json::assign<&GridButton::interactions>(read_interactions(node), button);
}
Check button_style_field(const Node& node, GridButton& button) {
  return json::assign<&GridButton::style>(read_button_style(node), button);
}

const Field<GridButton> kButtonFields[] = {
    {"label", Need::Required, field<&GridButton::label>},
    {"action", Need::Default, button_action_field},
    {"interactions", Need::Default, interactions_field},
    {"style", Need::Default, button_style_field},
};

// --- layouts and the store -----------------------------------------------------------------

const Field<GridLayoutStyle> kLayoutStyleFields[] = {
    {"backgroundColor", Need::Default, field<&GridLayoutStyle::background_color>},
    {"backgroundMediaUrl", Need::Default, field<&GridLayoutStyle::background_media_url>},
};

Check layout_style_field(const Node& node, GridLayout& layout) {
  return json::assign<&GridLayout::style>(read_layout_style(node), layout);
}
Check buttons_field(const Node& node, GridLayout& layout) {
  return json::assign<&GridLayout::buttons>(json::read_list<GridButton>(node, read_button), layout);
}

const Field<GridLayout> kLayoutFields[] = {
    {"version", Need::Required, field<&GridLayout::version>},
    {"columns", Need::Required, field<&GridLayout::columns>},
    {"rows", Need::Required, field<&GridLayout::rows>},
    {"style", Need::Default, layout_style_field},
    {"buttons", Need::Required, buttons_field},
};

Check saved_layout_field(const Node& node, SavedGridLayout& saved) {
  return json::assign<&SavedGridLayout::layout>(read_layout(node), saved);
}

const Field<SavedGridLayout> kSavedLayoutFields[] = {
    {"id", Need::Required, field<&SavedGridLayout::id>},
    {"name", Need::Required, field<&SavedGridLayout::name>},
    {"layout", Need::Required, saved_layout_field},
};

Check layouts_field(const Node& node, GridLayoutStore& store) {
  return json::assign<&GridLayoutStore::layouts>(json::read_list<SavedGridLayout>(node, read_saved_layout),
                                                 store);
}

const Field<GridLayoutStore> kStoreFields[] = {
    {"version", Need::Required, field<&GridLayoutStore::version>},
    {"activeLayoutId", Need::Required, field<&GridLayoutStore::active_layout_id>},
    {"layouts", Need::Required, layouts_field},
};

// --- writers -------------------------------------------------------------------------------

nlohmann::ordered_json steps_json(const std::vector<GridActionStep>& steps) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const GridActionStep& step : steps) out.push_back(to_json(step));
  return out;
}

nlohmann::ordered_json optional_action_json(const std::optional<GridAction>& action) {
  return action ? to_json(*action) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Read<GridLayoutStore> read_layout_store(const Node& node) {
  return json::read_struct(node, "struct GridLayoutStore", kStoreFields);
}
Read<SavedGridLayout> read_saved_layout(const Node& node) {
  return json::read_struct(node, "struct SavedGridLayout", kSavedLayoutFields);
}
Read<GridLayout> read_layout(const Node& node) {
  return json::read_struct(node, "struct GridLayout", kLayoutFields);
}
Read<GridLayoutStyle> read_layout_style(const Node& node) {
  return json::read_struct(node, "struct GridLayoutStyle", kLayoutStyleFields);
}
Read<GridButton> read_button(const Node& node) {
  return json::read_struct(node, "struct GridButton", kButtonFields);
}
Read<GridButtonStyle> read_button_style(const Node& node) {
  return json::read_struct(node, "struct GridButtonStyle", kButtonStyleFields);
}
Read<GridButtonInteractions> read_interactions(const Node& node) {
  return json::read_struct(node, "struct GridButtonInteractions", kInteractionFields);
}
Read<GridAction> read_action(const Node& node) {
  return read_action_as(node, TagForm::NameOnly);
}
Read<GridActionStep> read_action_step(const Node& node) {
  return json::read_struct(node, "struct GridActionStep", kStepFields);
}

Read<GridHorizontalAlign> read_horizontal_align(const Node& node) {
  Read<std::size_t> r = json::read_unit_enum(node, kHorizontalNames);
  if (!r) return fail(std::move(r).error());
  return static_cast<GridHorizontalAlign>(*r);
}
Read<GridVerticalAlign> read_vertical_align(const Node& node) {
  Read<std::size_t> r = json::read_unit_enum(node, kVerticalNames);
  if (!r) return fail(std::move(r).error());
  return static_cast<GridVerticalAlign>(*r);
}
Read<GridTriggerKind> read_trigger(const Node& node) {
  Read<std::size_t> r = json::read_unit_enum(node, kTriggerNames);
  if (!r) return fail(std::move(r).error());
  return static_cast<GridTriggerKind>(*r);
}

std::string_view align_name(GridHorizontalAlign align) {
  return kHorizontalNames[static_cast<std::size_t>(align)];
}
std::string_view align_name(GridVerticalAlign align) {
  return kVerticalNames[static_cast<std::size_t>(align)];
}

nlohmann::ordered_json to_json(const GridLayoutStore& store) {
  nlohmann::ordered_json layouts = nlohmann::ordered_json::array();
  for (const SavedGridLayout& saved : store.layouts) layouts.push_back(to_json(saved));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = static_cast<unsigned>(store.version);
  out["activeLayoutId"] = store.active_layout_id;
  out["layouts"] = std::move(layouts);
  return out;
}

nlohmann::ordered_json to_json(const SavedGridLayout& saved) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = saved.id;
  out["name"] = saved.name;
  out["layout"] = to_json(saved.layout);
  return out;
}

nlohmann::ordered_json to_json(const GridLayout& layout) {
  nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
  for (const GridButton& button : layout.buttons) buttons.push_back(to_json(button));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = static_cast<unsigned>(layout.version);
  out["columns"] = static_cast<unsigned>(layout.columns);
  out["rows"] = static_cast<unsigned>(layout.rows);
  out["style"] = to_json(layout.style);
  out["buttons"] = std::move(buttons);
  return out;
}

nlohmann::ordered_json to_json(const GridLayoutStyle& style) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["backgroundColor"] = style.background_color;
  out["backgroundMediaUrl"] = style.background_media_url;
  return out;
}

nlohmann::ordered_json to_json(const GridButton& button) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["label"] = button.label;
  out["action"] = to_json(button.action);
  out["interactions"] = to_json(button.interactions);
  out["style"] = to_json(button.style);
  return out;
}

nlohmann::ordered_json to_json(const GridButtonInteractions& interactions) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["onTap"] = optional_action_json(interactions.on_tap);
  out["onDoubleTap"] = optional_action_json(interactions.on_double_tap);
  out["onHold"] = optional_action_json(interactions.on_hold);
  out["onPress"] = optional_action_json(interactions.on_press);
  out["onRelease"] = optional_action_json(interactions.on_release);
  return out;
}

nlohmann::ordered_json to_json(const GridButtonStyle& style) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["backgroundColor"] = style.background_color;
  out["backgroundMediaUrl"] = style.background_media_url;
  out["titleHorizontalAlign"] = align_name(style.title_horizontal_align);
  out["titleVerticalAlign"] = align_name(style.title_vertical_align);
  out["titleFontSize"] = static_cast<unsigned>(style.title_font_size);
  return out;
}

nlohmann::ordered_json to_json(const GridAction& action) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = kActionTags[action.kind()];
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, GridAction::BrightnessAdjust>) {
          out["delta"] = static_cast<int>(v.delta);
        } else if constexpr (std::is_same_v<V, GridAction::BrightnessSet>) {
          out["value"] = static_cast<unsigned>(v.value);
        } else if constexpr (std::is_same_v<V, GridAction::OpenUrl>) {
          out["url"] = v.url;
        } else if constexpr (std::is_same_v<V, GridAction::LaunchApp>) {
          out["command"] = v.command;
          out["args"] = nlohmann::ordered_json::array();
          for (const std::string& arg : v.args) out["args"].push_back(arg);
        } else if constexpr (std::is_same_v<V, GridAction::SetVariable>) {
          out["name"] = v.name;
          out["value"] = v.value;
        } else if constexpr (std::is_same_v<V, GridAction::RunScript>) {
          out["scriptId"] = v.script_id;
        } else if constexpr (std::is_same_v<V, GridAction::MultiAction>) {
          out["steps"] = steps_json(v.steps);
        } else if constexpr (std::is_same_v<V, GridAction::MultiActionSwitch>) {
          out["onSteps"] = steps_json(v.on_steps);
          out["offSteps"] = steps_json(v.off_steps);
          out["initialStateOn"] = v.initial_state_on;
        }
      },
      action.value);
  return out;
}

nlohmann::ordered_json to_json(const GridActionStep& step) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["delayMs"] = step.delay_ms;
  out["action"] = to_json(*step.action);
  return out;
}

}  // namespace tolvex::grid

// Readers and writers of the grid records. Readers work on parsed nodes, so JSON text and value
// trees go through the same code; writers keep the declaration order of every record.
#include "grid/json.hpp"

#include <array>
#include <span>
#include <tuple>
#include <utility>

#include "json/record.hpp"

namespace tolvex::grid {

using json::Check;
using json::enum_field;
using json::Field;
using json::field;
using json::Kind;
using json::Need;
using json::Node;
using json::Read;
using json::record_field;

namespace {

// Indexed by the enumerator's value in align_name, so the order here has to follow the enum's
// declaration. The same names serve the readers.
constexpr std::string_view kHorizontalNames[] = {"left", "center", "right"};
constexpr std::string_view kVerticalNames[] = {"top", "center", "bottom"};
// Taken from the tag list, so a new tag breaks the build at the assertions below until its fields
// and record name are added too.
constexpr std::size_t kVariantCount = std::size(kActionTags);

// Whether the action is the "action" of a step, where a variant number may stand for the tag.
enum class TagForm : std::uint8_t { NameOnly, NameOrIndex };

Read<GridAction> read_action_as(const Node& node, TagForm form);

// --- actions -------------------------------------------------------------------------------

constexpr auto read_steps = json::read_list_of<read_action_step>;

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
// The order of entries matters beyond the output: an action may also be an array, whose element 0
// is the tag. Here element 1 then fills name and element 2 fills value, so swapping the two
// entries would swap their meaning in that form.
const Field<GridAction::SetVariable> kSetVariableFields[] = {
    {"name", Need::Required, field<&GridAction::SetVariable::name>},
    {"value", Need::Required, field<&GridAction::SetVariable::value>},
};
// The last string gives the snake_case spelling of the key beside the camelCase one.
const Field<GridAction::RunScript> kRunScriptFields[] = {
    {"scriptId", Need::Required, field<&GridAction::RunScript::script_id>, "script_id"},
};
// Steps hold actions, so reading is recursive: read_steps calls read_action_step, whose action
// entry leads back to read_action_as.
const Field<GridAction::MultiAction> kMultiActionFields[] = {
    {"steps", Need::Default, record_field<&GridAction::MultiAction::steps, read_steps>},
};
const Field<GridAction::MultiActionSwitch> kMultiActionSwitchFields[] = {
    {"onSteps", Need::Default, record_field<&GridAction::MultiActionSwitch::on_steps, read_steps>,
     "on_steps"},
    {"offSteps", Need::Default, record_field<&GridAction::MultiActionSwitch::off_steps, read_steps>,
     "off_steps"},
    {"initialStateOn", Need::Default, field<&GridAction::MultiActionSwitch::initial_state_on>,
     "initial_state_on"},
};

// Each variant's fields, in variant order; "none" has none.
template <class V>
using FieldsOf = std::span<const Field<V>>;
// Looked up in two ways: by position in read_variant and by type in to_json. Each alternative
// therefore has to appear exactly once, at the index it has in GridAction::Value.
constexpr std::tuple kVariantFields{
    FieldsOf<GridAction::None>{},
    FieldsOf<GridAction::BrightnessAdjust>{kBrightnessAdjustFields},
    FieldsOf<GridAction::BrightnessSet>{kBrightnessSetFields},
    FieldsOf<GridAction::OpenUrl>{kOpenUrlFields},
    FieldsOf<GridAction::LaunchApp>{kLaunchAppFields},
    FieldsOf<GridAction::SetVariable>{kSetVariableFields},
    FieldsOf<GridAction::RunScript>{kRunScriptFields},
    FieldsOf<GridAction::MultiAction>{kMultiActionFields},
    FieldsOf<GridAction::MultiActionSwitch>{kMultiActionSwitchFields},
};
static_assert(std::tuple_size_v<decltype(kVariantFields)> == kVariantCount);

// The record names in error texts, in variant order.
constexpr std::string_view kVariantNames[] = {
    "struct variant GridAction::None",
    "struct variant GridAction::BrightnessAdjust",
    "struct variant GridAction::BrightnessSet",
    "struct variant GridAction::OpenUrl",
    "struct variant GridAction::LaunchApp",
    "struct variant GridAction::SetVariable",
    "struct variant GridAction::RunScript",
    "struct variant GridAction::MultiAction",
    "struct variant GridAction::MultiActionSwitch",
};
// Checks the count only. Two names in the wrong order would still compile and put the wrong record
// into error texts.
static_assert(std::size(kVariantNames) == kVariantCount);

// The variant's fields come from `fields_node`: the object without its "type" entry, or the
// array whose element 0 is the tag (`first` = 1).
template <std::size_t I>
Read<GridAction> read_variant(const Node& fields_node, std::size_t first) {
  using V = std::variant_alternative_t<I, GridAction::Value>;
  // V{} supplies the starting values of the record, and `first` tells where the fields begin when
  // the node is an array.
  Read<V> r = json::read_struct<V>(fields_node, kVariantNames[I], std::get<I>(kVariantFields), V{}, first);
  if (!r) return fail(std::move(r).error());
  return GridAction(std::move(r).value());
}

using VariantReader = Read<GridAction> (*)(const Node&, std::size_t);
// Turns the index found at run time into a call of the matching template instance: the pack
// expands to read_variant<0>, read_variant<1> and so on, so entry 3 reads an OpenUrl.
template <std::size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> variant_readers(std::index_sequence<I...>) {
  return {read_variant<I>...};
}
constexpr auto kVariantReaders = variant_readers(std::make_index_sequence<kVariantCount>());

// Gives the variant's index, always below kVariantCount, so callers use it on kVariantReaders
// without a further check. Names must match exactly. With NameOrIndex, 8 selects the last variant,
// 9 fails as an invalid value, and -1 fails as an invalid type because negative numbers never
// reach the range check. With NameOnly every number is an invalid type.
Read<std::size_t> read_tag(const Node& tag, TagForm form) {
  if (tag.kind == Kind::String) {
    for (std::size_t i = 0; i < kVariantCount; ++i)
      if (kActionTags[i] == tag.text) return i;
    return fail(json::unknown_variant(tag.text, kActionTags, json::error_position(tag)));
  }
  if (form == TagForm::NameOrIndex && tag.kind == Kind::Integer && !tag.negative) {
    // Compared before the cast, so a magnitude too large for std::size_t cannot wrap into a valid
    // index.
    if (tag.magnitude < kVariantCount) return static_cast<std::size_t>(tag.magnitude);
    // The 9 is spelled out in the text and not covered by the assertions, so it has to change
    // together with kVariantCount.
    return fail(json::invalid_value(tag, "variant index 0 <= i < 9"));
  }
  return fail(json::invalid_type(tag, "variant identifier"));
}

// Accepts two shapes, an object with a "type" entry or an array led by the tag. Either way the tag
// is resolved first, since it decides which field table applies to the rest. `form` concerns this
// action's own tag only; actions inside its steps get theirs from read_step_action.
Read<GridAction> read_action_as(const Node& node, TagForm form) {
  if (node.kind == Kind::Object) {
    // The tag may stand anywhere, so it is set aside before the fields are read.
    Node rest;
    rest.kind = Kind::Object;
    // The positions of the original object are kept so that errors about the reduced one still
    // point into the source text.
    rest.start = node.start;
    rest.end = node.end;
    // Points into `node`, not into `rest`, so it stays valid while rest.members grows.
    const Node* tag = nullptr;
    for (const json::Member& m : node.members) {
      if (m.key == "type") {
        // A second "type" has to be caught here, because neither one reaches `rest`, where the
        // field reader could see it.
        if (tag) return fail(json::duplicate_field("type", m.key_end));
        tag = &m.value;
      } else {
        rest.members.push_back(m);
      }
    }
    if (!tag) return fail(json::missing_field("type", node.end));
    Read<std::size_t> variant = read_tag(*tag, form);
    if (!variant) return fail(std::move(variant).error());
    return kVariantReaders[*variant](rest, 0);
  }
  if (node.kind == Kind::Array) {
    // An empty array counts as lacking its tag, so it gets the same error as an object without
    // "type".
    if (node.items.empty()) return fail(json::missing_field("type", node.end));
    Read<std::size_t> variant = read_tag(node.items.front(), form);
    if (!variant) return fail(std::move(variant).error());
    // The array is passed whole; starting at element 1 skips the tag without building a reduced
    // node.
    return kVariantReaders[*variant](node, 1);
  }
  return fail(json::invalid_type(node, "internally tagged enum GridAction"));
}

// A reader of its own, because the step's action allows a numeric tag and is stored in a Box. The
// step is changed only once the action has been read successfully.
Check read_step_action(const Node& node, GridActionStep& step) {
  Read<GridAction> r = read_action_as(node, TagForm::NameOrIndex);
  if (!r) return fail(std::move(r).error());
  step.action = Box<GridAction>(std::move(r).value());
  return {};
}

// Writes the tag by name even if it was read as a number: a step action given as type 3 comes back
// with the name kActionTags[3].
nlohmann::ordered_json write_step_action(const GridActionStep& step) {
  return to_json(*step.action);
}

const Field<GridActionStep> kStepFields[] = {
    {"delayMs", Need::Default, field<&GridActionStep::delay_ms>, "delay_ms"},
    {"action", Need::Required, {read_step_action, write_step_action}},
};

// --- buttons -------------------------------------------------------------------------------

const Field<GridButtonInteractions> kInteractionFields[] = {
    {"onTap", Need::Optional, record_field<&GridButtonInteractions::on_tap, read_action>},
    {"onDoubleTap", Need::Optional, record_field<&GridButtonInteractions::on_double_tap, read_action>},
    {"onHold", Need::Optional, record_field<&GridButtonInteractions::on_hold, read_action>},
    {"onPress", Need::Optional, record_field<&GridButtonInteractions::on_press, read_action>},
    {"onRelease", Need::Optional, record_field<&GridButtonInteractions::on_release, read_action>},
};

const Field<GridButtonStyle> kButtonStyleFields[] = {
    {"backgroundColor", Need::Default, field<&GridButtonStyle::background_color>},
    {"backgroundMediaUrl", Need::Default, field<&GridButtonStyle::background_media_url>},
    {"titleHorizontalAlign", Need::Default,
     enum_field<&GridButtonStyle::title_horizontal_align, kHorizontalNames>},
    {"titleVerticalAlign", Need::Default, enum_field<&GridButtonStyle::title_vertical_align, kVerticalNames>},
    {"titleFontSize", Need::Default, field<&GridButtonStyle::title_font_size>},
};

// The nested readers named here are defined further down; their declarations in the header let the
// tables refer to them.
const Field<GridButton> kButtonFields[] = {
    {"label", Need::Required, field<&GridButton::label>},
    {"action", Need::Default, record_field<&GridButton::action, read_action>},
    {"interactions", Need::Default, record_field<&GridButton::interactions, read_interactions>},
    {"style", Need::Default, record_field<&GridButton::style, read_button_style>},
};

// --- layouts and the store -----------------------------------------------------------------

const Field<GridLayoutStyle> kLayoutStyleFields[] = {
    {"backgroundColor", Need::Default, field<&GridLayoutStyle::background_color>},
    {"backgroundMediaUrl", Need::Default, field<&GridLayoutStyle::background_media_url>},
};

// Describes the shape alone: nothing in this table relates the number of buttons to columns and
// rows.
const Field<GridLayout> kLayoutFields[] = {
    {"version", Need::Required, field<&GridLayout::version>},
    {"columns", Need::Required, field<&GridLayout::columns>},
    {"rows", Need::Required, field<&GridLayout::rows>},
    {"style", Need::Default, record_field<&GridLayout::style, read_layout_style>},
    {"buttons", Need::Required, record_field<&GridLayout::buttons, json::read_list_of<read_button>>},
};

const Field<SavedGridLayout> kSavedLayoutFields[] = {
    {"id", Need::Required, field<&SavedGridLayout::id>},
    {"name", Need::Required, field<&SavedGridLayout::name>},
    {"layout", Need::Required, record_field<&SavedGridLayout::layout, read_layout>},
};

// The active id is read as a plain field, without looking for it among the layouts.
const Field<GridLayoutStore> kStoreFields[] = {
    {"version", Need::Required, field<&GridLayoutStore::version>},
    {"activeLayoutId", Need::Required, field<&GridLayoutStore::active_layout_id>},
    {"layouts", Need::Required,
     record_field<&GridLayoutStore::layouts, json::read_list_of<read_saved_layout>>},
};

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
// A number as this action's tag is refused, yet the steps inside it may still use numbers.
Read<GridAction> read_action(const Node& node) {
  return read_action_as(node, TagForm::NameOnly);
}
Read<GridActionStep> read_action_step(const Node& node) {
  return json::read_struct(node, "struct GridActionStep", kStepFields);
}

Read<GridHorizontalAlign> read_horizontal_align(const Node& node) {
  return json::read_enum<GridHorizontalAlign, kHorizontalNames>(node);
}
Read<GridVerticalAlign> read_vertical_align(const Node& node) {
  return json::read_enum<GridVerticalAlign, kVerticalNames>(node);
}
Read<GridTriggerKind> read_trigger(const Node& node) {
  return json::read_enum<GridTriggerKind, kTriggerNames>(node);
}

// The cast is not range-checked, so `align` has to be one of the declared enumerators.
std::string_view align_name(GridHorizontalAlign align) {
  return kHorizontalNames[static_cast<std::size_t>(align)];
}
std::string_view align_name(GridVerticalAlign align) {
  return kVerticalNames[static_cast<std::size_t>(align)];
}

// Uses the same table as read_layout_store, so a key renamed there changes for reading and writing
// together.
nlohmann::ordered_json to_json(const GridLayoutStore& store) {
  return json::write_struct(store, kStoreFields);
}
nlohmann::ordered_json to_json(const SavedGridLayout& saved) {
  return json::write_struct(saved, kSavedLayoutFields);
}
nlohmann::ordered_json to_json(const GridLayout& layout) {
  return json::write_struct(layout, kLayoutFields);
}
nlohmann::ordered_json to_json(const GridLayoutStyle& style) {
  return json::write_struct(style, kLayoutStyleFields);
}
nlohmann::ordered_json to_json(const GridButton& button) {
  return json::write_struct(button, kButtonFields);
}
nlohmann::ordered_json to_json(const GridButtonInteractions& interactions) {
  return json::write_struct(interactions, kInteractionFields);
}
nlohmann::ordered_json to_json(const GridButtonStyle& style) {
  return json::write_struct(style, kButtonStyleFields);
}
nlohmann::ordered_json to_json(const GridActionStep& step) {
  return json::write_struct(step, kStepFields);
}

nlohmann::ordered_json to_json(const GridAction& action) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Set before the fields because ordered_json keeps insertion order, which puts "type" first. The
  // variant's fields then join the same object instead of a nested one; for None the tag is all
  // there is.
  out["type"] = kActionTags[action.kind()];
  std::visit(
      [&](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        // Selects the table by type, so the visitor needs no index. The decay strips const and the
        // reference, without which FieldsOf<V> would match no tuple element.
        json::write_fields(variant, std::get<FieldsOf<V>>(kVariantFields), out);
      },
      action.value);
  return out;
}

}  // namespace tolvex::grid

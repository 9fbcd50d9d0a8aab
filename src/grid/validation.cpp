// The limits of layouts and layout stores. Each check returns the message of the first fault; the
// records are only read.
#include "grid/validation.hpp"

#include <set>
#include <string>

#include "brightness/brightness.hpp"
#include "scripts/scripts.hpp"
#include "text/text.hpp"
#include "variables/variables.hpp"

namespace tolvex::grid::validation {

namespace {

// Checks a store from the outside in: the store's own fields, each layout, its buttons, and each
// button's actions and style. Every check returns at the first fault, so the order of the tests
// decides which message the user sees. Actions are checked by a visitor that calls back into the
// step checks for composite kinds, and a depth number passed along the way ends that recursion.
// Text is trimmed or folded only for the tests; the stored values stay as they are.
constexpr unsigned kMinGridSize = 1;
constexpr unsigned kMaxGridSize = 8;
constexpr std::size_t kMaxColorChars = 32;
constexpr std::size_t kMaxMediaUrlChars = 2048;
constexpr std::size_t kMaxLabelChars = 32;
constexpr unsigned kMinFontSize = 10;
constexpr unsigned kMaxFontSize = 72;
constexpr std::uint32_t kMaxDelayMs = 60000;
constexpr std::size_t kMaxLaunchArgs = 12;
constexpr std::size_t kMaxSteps = 24;
// The first depth that is refused. A button's own action has depth 0 and each level of steps adds
// one, so at most six composites can be nested around a simple action, which then sits at depth 6.
constexpr unsigned kRefusedDepth = 7;
constexpr std::size_t kMaxLayoutNameChars = 48;

// The text length limits in this file all go through this count, so they are measured alike.
std::size_t chars(std::string_view s) {
  return text::char_count(s);
}

// "Button {n} {label} " — the start of every message about an action.
std::string action_prefix(std::size_t button_index, std::string_view label) {
  return "Button " + std::to_string(button_index + 1) + " " + std::string(label) + " ";
}

// For button index 0, the label "tap action" and "URL cannot be empty." the message is "Button 1
// tap action URL cannot be empty."
Status fault(std::size_t button_index, std::string_view label, std::string_view rest) {
  return fail(action_prefix(button_index, label) + std::string(rest));
}

// The only place where the depth grows. The step check passes the number on unchanged, so adding
// one there too would halve the permitted nesting.
Status validate_steps(const std::vector<GridActionStep>& steps, std::size_t button_index,
                      std::string_view label, unsigned depth) {
  for (std::size_t k = 0; k < steps.size(); ++k)
    if (Status s = validate_action_step(steps[k], button_index, label, k, depth + 1); !s) return s;
  return {};
}

// One overload per alternative of the action's variant. std::visit needs a match for each of them,
// so a new action kind doesn't compile until it has a check here. The label is a view and must
// outlive the visit.
struct ActionCheck {
  std::size_t button_index;
  std::string_view label;
  unsigned depth;

  Status operator()(const GridAction::None&) const { return {}; }

  Status operator()(const GridAction::BrightnessAdjust& a) const {
    // Held as a signed int so that the negated limit below is a true negative number, whatever the
    // type of the level constant.
    constexpr int kMaxDelta = brightness::kMaxLevel;
    // Zero lies inside the permitted range and so needs its own test. A default-made adjustment
    // has delta 0 and is refused until it is set.
    if (a.delta == 0) return fault(button_index, label, "brightness delta cannot be 0.");
    if (a.delta < -kMaxDelta || a.delta > kMaxDelta)
      return fault(button_index, label,
                   "brightness delta must be between -" + std::to_string(kMaxDelta) + " and " +
                       std::to_string(kMaxDelta) + ".");
    return {};
  }

  Status operator()(const GridAction::BrightnessSet& a) const {
    // The value is unsigned, so only the upper limit needs a test.
    if (a.value > brightness::kMaxLevel)
      return fault(button_index, label,
                   "brightness value must be 0-" + std::to_string(brightness::kMaxLevel) + ".");
    return {};
  }

  Status operator()(const GridAction::OpenUrl& a) const {
    std::string_view url = text::trim(a.url);
    if (url.empty()) return fault(button_index, label, "URL cannot be empty.");
    if (!url.starts_with("http://") && !url.starts_with("https://"))
      return fault(button_index, label, "URL must start with http:// or https://.");
    return {};
  }

  Status operator()(const GridAction::LaunchApp& a) const {
    if (text::trim(a.command).empty()) return fault(button_index, label, "command cannot be empty.");
    // Counts the arguments alone, not the command: 12 pass and 13 are refused. Their contents are
    // not checked.
    if (a.args.size() > kMaxLaunchArgs) return fault(button_index, label, "command has too many args.");
    return {};
  }

  Status operator()(const GridAction::SetVariable& a) const {
    // Length and characters are judged on the folded name, while the record keeps the name as it
    // was entered.
    std::string name = variables::fold_name(a.name);
    if (name.empty()) return fault(button_index, label, "variable name cannot be empty.");
    // Comes before the character test, so a name that is both too long and malformed gets the
    // length message.
    if (chars(name) > variables::kMaxNameLength)
      return fault(button_index, label, text::too_long("variable name", variables::kMaxNameLength));
    if (!variables::is_variable_name(name))
      return fault(button_index, label, "variable name must use A-Z, 0-9 and underscores.");
    // Only the length of the value is limited; an empty value is valid.
    if (chars(a.value) > variables::kMaxValueLength)
      return fault(button_index, label, text::too_long("variable value", variables::kMaxValueLength));
    return {};
  }

  Status operator()(const GridAction::RunScript& a) const {
    if (text::trim(a.script_id).empty()) return fault(button_index, label, "script id cannot be empty.");
    // Measured on the untrimmed id, so outer spaces count towards the limit. Whether a script with
    // this id exists is not checked here.
    if (chars(a.script_id) > scripts::kMaxIdLength)
      return fault(button_index, label, text::too_long("script id", scripts::kMaxIdLength));
    return {};
  }

  Status operator()(const GridAction::MultiAction& a) const {
    if (a.steps.empty()) return fault(button_index, label, "multi action must contain at least one step.");
    // Tested before the walk, so an overlong list is reported ahead of a fault in one of its
    // steps. The limit holds for each list by itself; nested lists have their own 24.
    if (a.steps.size() > kMaxSteps)
      return fault(button_index, label,
                   "multi action cannot exceed " + std::to_string(kMaxSteps) + " steps.");
    return validate_steps(a.steps, button_index, label, depth);
  }

  Status operator()(const GridAction::MultiActionSwitch& a) const {
    // Both sequences must have steps, whichever state the switch starts in. Each may hold 24, so
    // one switch can have 48 direct steps.
    if (a.on_steps.empty())
      return fault(button_index, label, "switch on-sequence must contain at least one step.");
    if (a.off_steps.empty())
      return fault(button_index, label, "switch off-sequence must contain at least one step.");
    if (a.on_steps.size() > kMaxSteps)
      return fault(button_index, label,
                   "switch on-sequence cannot exceed " + std::to_string(kMaxSteps) + " steps.");
    if (a.off_steps.size() > kMaxSteps)
      return fault(button_index, label,
                   "switch off-sequence cannot exceed " + std::to_string(kMaxSteps) + " steps.");
    // The on-steps are walked first, so their fault wins when both sequences have one. Both start
    // at the same depth, as siblings.
    if (Status s = validate_steps(a.on_steps, button_index, label, depth); !s) return s;
    return validate_steps(a.off_steps, button_index, label, depth);
  }
};

// Starts messages about the button's own fields, which need no action label. The index counts from
// 0, the message from 1.
std::string button_prefix(std::size_t index) {
  return "Button " + std::to_string(index + 1) + " ";
}

Status validate_button(const GridButton& button, std::size_t index) {
  if (text::trim(button.label).empty()) return fail(button_prefix(index) + "label cannot be empty.");
  // Measured on the stored label with its outer spaces, although the empty test above ignores
  // them.
  if (chars(button.label) > kMaxLabelChars)
    return fail(button_prefix(index) + text::too_long("label", kMaxLabelChars));

  // Shares the label "tap action" with on_tap, since a tap runs this action when on_tap is absent.
  // It is checked even when on_tap hides it.
  if (Status s = validate_action_with_depth(button.action, index, "tap action", 0); !s) return s;
  // Holds references into the button, so no action is copied. The order of the rows is the order
  // in which faults are reported.
  const struct {
    const std::optional<GridAction>& action;
    std::string_view label;
  } interactions[] = {
      {button.interactions.on_tap, "tap action"},
      {button.interactions.on_double_tap, "double tap action"},
      {button.interactions.on_hold, "hold action"},
      {button.interactions.on_press, "press action"},
      {button.interactions.on_release, "release action"},
  };
  // Absent interactions are skipped. Each present one starts again at depth 0, so nesting in one
  // doesn't count against another.
  for (const auto& i : interactions)
    if (i.action)
      if (Status s = validate_action_with_depth(*i.action, index, i.label, 0); !s) return s;

  const GridButtonStyle& style = button.style;
  // Colour and media URL are limited in length only, and empty text passes.
  if (chars(style.background_color) > kMaxColorChars)
    return fail(button_prefix(index) + text::too_long("background color", kMaxColorChars));
  if (chars(style.background_media_url) > kMaxMediaUrlChars)
    return fail(button_prefix(index) + text::too_long("background media URL", kMaxMediaUrlChars));
  // Both ends are included: sizes 10 and 72 pass.
  if (style.title_font_size < kMinFontSize || style.title_font_size > kMaxFontSize)
    return fail(button_prefix(index) + "title font size must be between " + std::to_string(kMinFontSize) +
                " and " + std::to_string(kMaxFontSize) + ".");
  return {};
}

}  // namespace

Status validate_layout(const GridLayout& layout) {
  // The shared end of the two size messages, full stop included.
  const std::string range = std::to_string(kMinGridSize) + " and " + std::to_string(kMaxGridSize) + ".";
  if (layout.columns < kMinGridSize || layout.columns > kMaxGridSize)
    return fail("Grid columns must be between " + range);
  if (layout.rows < kMinGridSize || layout.rows > kMaxGridSize)
    return fail("Grid rows must be between " + range);
  // Both sizes are known to be 1 to 8 here, so the product is 1 to 64. A 4 x 4 layout needs
  // exactly 16 buttons; unused places must be filled with buttons too.
  const std::size_t expected = std::size_t{layout.rows} * layout.columns;
  if (layout.buttons.size() != expected)
    return fail("Grid must contain exactly " + std::to_string(expected) + " buttons for a " +
                std::to_string(layout.columns) + "x" + std::to_string(layout.rows) + " layout.");
  if (chars(layout.style.background_color) > kMaxColorChars)
    return fail(text::too_long("Grid background color", kMaxColorChars));
  if (chars(layout.style.background_media_url) > kMaxMediaUrlChars)
    return fail(text::too_long("Grid background media URL", kMaxMediaUrlChars));
  for (std::size_t i = 0; i < layout.buttons.size(); ++i)
    if (Status s = validate_button(layout.buttons[i], i); !s) return s;
  return {};
}

// The entry for each action at every level, whether it is a button's own or a step's.
Status validate_action_with_depth(const GridAction& action, std::size_t button_index, std::string_view label,
                                  unsigned depth) {
  // Must come before the visit: it stops the recursion, and it refuses even a "none" action at
  // this depth.
  if (depth >= kRefusedDepth) return fault(button_index, label, "action nesting is too deep.");
  return std::visit(ActionCheck{button_index, label, depth}, action.value);
}

Status validate_action_step(const GridActionStep& step, std::size_t button_index, std::string_view label,
                            std::size_t step_index, unsigned depth) {
  const std::string k = std::to_string(step_index + 1);
  // The delay is unsigned, so only the upper limit is tested; 60000 itself passes.
  if (step.delay_ms > kMaxDelayMs)
    return fault(button_index, label,
                 "step " + k + " delay must be between 0 and " + std::to_string(kMaxDelayMs) + "ms.");
  // Labels grow with the nesting, so a fault in the first step of a multi action that is itself
  // the second step reads "Button 1 tap action step 2 step 1 ...". The string must live until the
  // call below returns, as the callee only views it.
  const std::string step_label = std::string(label) + " step " + k;
  return validate_action_with_depth(*step.action, button_index, step_label, depth);
}

Status validate_layout_store(const GridLayoutStore& store) {
  // Any version from 1 up passes; no upper version is checked here.
  if (store.version == 0) return fail("Layout store version must be greater than 0.");
  if (store.layouts.empty()) return fail("At least one layout must exist.");
  if (text::trim(store.active_layout_id).empty()) return fail("Active layout id cannot be empty.");

  std::set<std::string, std::less<>> seen;
  bool active_found = false;
  for (const SavedGridLayout& saved : store.layouts) {
    // Trimmed ids are compared for duplicates, so "a" and " a " can't stand in one store.
    const std::string id = text::trimmed(saved.id);
    const std::string_view name = text::trim(saved.name);
    if (id.empty()) return fail("Layout id cannot be empty.");
    if (chars(id) > kMaxLayoutIdLength)
      return fail("Layout id '" + id + "' exceeds " + std::to_string(kMaxLayoutIdLength) + " characters.");
    // The insert both records the id and reports through its flag whether it was already there.
    if (!seen.insert(id).second) return fail("Duplicate layout id '" + id + "' found.");
    if (name.empty()) return fail("Layout '" + id + "' name cannot be empty.");
    // Measured on the trimmed name, so outer spaces don't count here, unlike in a button's label.
    if (chars(name) > kMaxLayoutNameChars)
      return fail(text::too_long("Layout '" + id + "' name", kMaxLayoutNameChars));
    if (Status s = validate_layout(saved.layout); !s) return s;
    // Exact comparison, the same the active-layout lookup and the press pipeline make, so every
    // store that passes has an active layout they find.
    if (saved.id == store.active_layout_id) active_found = true;
  }
  // Tested after the loop, so a fault in any layout is reported first. An active id "a " does not
  // match a saved "a", although both trim to the same text.
  if (!active_found) return fail("Active layout id must match one saved layout.");
  return {};
}

}  // namespace tolvex::grid::validation

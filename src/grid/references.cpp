// The active-layout lookup and the clean-up of references to deleted scripts and media files.
// Every operation rebuilds a complete copy; the input is never changed.
#include "grid/references.hpp"

#include "text/text.hpp"

namespace tolvex::grid::references {

namespace {

// Rebuilds each step's action with `strip`; delays and counts stay.
template <class Strip>
std::pair<std::vector<GridActionStep>, bool> strip_steps(const std::vector<GridActionStep>& steps,
                                                         Strip strip) {
  // The flag starts false, so an empty step list comes back empty and unchanged.
  std::pair<std::vector<GridActionStep>, bool> out{{}, false};
  out.first.reserve(steps.size());
  for (const GridActionStep& s : steps) {
    // The step's action is read through its box and comes back as a new value, which then gets a
    // box of its own. A replaced step keeps its place and its delay, as "none".
    auto [action, changed] = strip(*s.action);
    out.first.push_back(GridActionStep{s.delay_ms, Box<GridAction>(std::move(action))});
    out.second = out.second || changed;
  }
  return out;
}

// The composite kinds are walked the same way for scripts and assets.
template <class Strip>
std::optional<std::pair<GridAction, bool>> strip_composite(const GridAction& action, Strip strip) {
  // A composite is always rebuilt, even when no step matched; only the flag tells whether
  // something was replaced.
  if (const auto* multi = action.as<GridAction::MultiAction>()) {
    auto [steps, changed] = strip_steps(multi->steps, strip);
    return std::pair{GridAction(GridAction::MultiAction{std::move(steps)}), changed};
  }
  if (const auto* sw = action.as<GridAction::MultiActionSwitch>()) {
    // Both sequences are stripped before their flags are joined, so a match in the on-steps can't
    // keep the off-steps from being cleaned.
    auto [on, on_changed] = strip_steps(sw->on_steps, strip);
    auto [off, off_changed] = strip_steps(sw->off_steps, strip);
    return std::pair{
        GridAction(GridAction::MultiActionSwitch{std::move(on), std::move(off), sw->initial_state_on}),
        on_changed || off_changed};
  }
  // Tells the caller that the action has no steps to walk, which differs from a composite where
  // nothing changed.
  return std::nullopt;
}

// Works in place on the caller's copy. A slot whose action is stripped stays present and holds
// "none". For example, when on_tap ran the deleted script and the main action opens a URL, a tap
// afterwards does nothing; emptying the slot instead would make the tap open the URL.
template <class StripAction>
bool strip_interactions(GridButtonInteractions& interactions, StripAction strip) {
  bool changed = false;
  for (std::optional<GridAction>* slot :
       {&interactions.on_tap, &interactions.on_double_tap, &interactions.on_hold, &interactions.on_press,
        &interactions.on_release}) {
    // An absent slot stays absent, so tap keeps its fallback to the main action.
    if (!*slot) continue;
    auto [action, c] = strip(**slot);
    *slot = std::move(action);
    changed = changed || c;
  }
  return changed;
}

// Copies the whole store first and then swaps in each rebuilt layout, so ids, names, the version
// and the active id carry over as they were.
template <class StripLayout>
std::pair<GridLayoutStore, bool> strip_store(const GridLayoutStore& store, StripLayout strip) {
  std::pair<GridLayoutStore, bool> out{store, false};
  for (SavedGridLayout& saved : out.first.layouts) {
    auto [layout, changed] = strip(saved.layout);
    saved.layout = std::move(layout);
    out.second = out.second || changed;
  }
  return out;
}

// Replaces buttons one for one. Count and order stay, so a layout with rows x columns buttons
// still has that number afterwards.
template <class StripButton>
bool strip_buttons(std::vector<GridButton>& buttons, StripButton strip) {
  bool changed = false;
  for (GridButton& b : buttons) {
    auto [button, c] = strip(b);
    b = std::move(button);
    changed = changed || c;
  }
  return changed;
}

// Both trimmed texts non-empty, and the text equal to the reference or ending with it.
bool matches_reference(std::string_view value, std::string_view trimmed_reference) {
  std::string_view v = text::trim(value);
  std::string_view r = text::trim(trimmed_reference);
  // The empty checks matter because every string ends with the empty string: without them a blank
  // reference would match every URL.
  return !v.empty() && !r.empty() && v.ends_with(r);
}

// Empties the URL only on a match; otherwise the text stays exactly as stored, and false keeps the
// caller's change flag down.
bool clear_if_matches(std::string& url, std::string_view reference) {
  if (!matches_reference(url, reference)) return false;
  url.clear();
  return true;
}

}  // namespace

// Hands out a copy, so the result stays valid when the store later changes or goes away. No match,
// which includes a store without layouts, gives nullopt.
std::optional<GridLayout> active_layout_from_store(const GridLayoutStore& store) {
  for (const SavedGridLayout& saved : store.layouts)
    if (saved.id == store.active_layout_id) return saved.layout;
  return std::nullopt;
}

// Calls itself through the composite walk until it reaches actions without steps. A multi action
// of two steps whose second runs the deleted script keeps two steps, the second now "none". An
// emptied composite is not collapsed.
std::pair<GridAction, bool> strip_script_actions_from_action(const GridAction& action,
                                                             std::string_view trimmed_id) {
  if (const auto* run = action.as<GridAction::RunScript>()) {
    // Only the stored id is trimmed here. The caller must pass an id that is already trimmed, as
    // one with outer spaces would match nothing.
    if (text::trim(run->script_id) == trimmed_id) return {GridAction{}, true};
    return {action, false};
  }
  // Captures the id by reference, which is enough because the walk finishes before this call
  // returns.
  auto strip = [&](const GridAction& a) { return strip_script_actions_from_action(a, trimmed_id); };
  if (auto composite = strip_composite(action, strip)) return std::move(*composite);
  return {action, false};
}

// Reads the main action from the input and writes to the copy. The label and style are not
// touched.
std::pair<GridButton, bool> strip_script_actions_from_button(const GridButton& button,
                                                             std::string_view trimmed_id) {
  auto strip = [&](const GridAction& a) { return strip_script_actions_from_action(a, trimmed_id); };
  std::pair<GridButton, bool> out{button, false};
  auto [action, changed] = strip(button.action);
  out.first.action = std::move(action);
  // Kept as a separate statement: written inside the || below, it would be skipped whenever the
  // main action had already changed.
  bool interactions_changed = strip_interactions(out.first.interactions, strip);
  out.second = changed || interactions_changed;
  return out;
}

// Scripts are referenced only from actions, so the layout's own style needs no look here, unlike
// in the media variant.
std::pair<GridLayout, bool> strip_script_actions_from_layout(const GridLayout& layout,
                                                             std::string_view trimmed_id) {
  std::pair<GridLayout, bool> out{layout, false};
  out.second = strip_buttons(out.first.buttons, [&](const GridButton& b) {
    return strip_script_actions_from_button(b, trimmed_id);
  });
  return out;
}

std::pair<GridLayoutStore, bool> strip_script_actions_from_store(const GridLayoutStore& store,
                                                                 std::string_view script_id) {
  // Trimmed once at the top; the layout, button and action functions below rely on it.
  std::string_view id = text::trim(script_id);
  // A blank id must stop here, or it would equal the trimmed id of every script action whose own
  // id is blank.
  if (id.empty()) return {store, false};
  return strip_store(store, [&](const GridLayout& l) { return strip_script_actions_from_layout(l, id); });
}

// Follows the script variant, but with the looser suffix match. That match trims both sides, so
// this function also takes an untrimmed reference.
std::pair<GridAction, bool> strip_asset_references_from_action(const GridAction& action,
                                                               std::string_view reference) {
  if (const auto* open = action.as<GridAction::OpenUrl>()) {
    // The whole action becomes "none"; an OpenUrl with an empty URL would fail validation.
    if (matches_reference(open->url, reference)) return {GridAction{}, true};
    return {action, false};
  }
  auto strip = [&](const GridAction& a) { return strip_asset_references_from_action(a, reference); };
  if (auto composite = strip_composite(action, strip)) return std::move(*composite);
  return {action, false};
}

std::pair<GridButton, bool> strip_asset_references_from_button(const GridButton& button,
                                                               std::string_view reference) {
  auto strip = [&](const GridAction& a) { return strip_asset_references_from_action(a, reference); };
  std::pair<GridButton, bool> out{button, false};
  // Clearing the picture leaves the colour, alignment and font size of the button alone.
  bool media_changed = clear_if_matches(out.first.style.background_media_url, reference);
  auto [action, action_changed] = strip(button.action);
  out.first.action = std::move(action);
  bool interactions_changed = strip_interactions(out.first.interactions, strip);
  out.second = media_changed || action_changed || interactions_changed;
  return out;
}

// A media file can be the layout's own background as well as a button's, so both places are
// cleaned, and each result is taken before the flags are joined.
std::pair<GridLayout, bool> strip_asset_references_from_layout(const GridLayout& layout,
                                                               std::string_view reference) {
  std::pair<GridLayout, bool> out{layout, false};
  bool media_changed = clear_if_matches(out.first.style.background_media_url, reference);
  bool buttons_changed = strip_buttons(out.first.buttons, [&](const GridButton& b) {
    return strip_asset_references_from_button(b, reference);
  });
  out.second = media_changed || buttons_changed;
  return out;
}

std::pair<GridLayoutStore, bool> strip_asset_references_from_store(const GridLayoutStore& store,
                                                                   std::string_view reference) {
  std::string_view trimmed = text::trim(reference);
  // A blank reference returns an unchanged copy without walking the layouts.
  if (trimmed.empty()) return {store, false};
  return strip_store(store,
                     [&](const GridLayout& l) { return strip_asset_references_from_layout(l, trimmed); });
}

}  // namespace tolvex::grid::references

// The starter layout, the default store, trigger names and the action a trigger runs.
#include "grid/model.hpp"

namespace tolvex::grid {

// Holds the lookups and starting records behind the button grid. The name lookup indexes a table
// by the enumerator's number without a range check, so the table must keep the enumeration's
// order. The default store wraps the starter layout, and both are built afresh on each call.
std::string_view trigger_name(GridTriggerKind trigger) {
  return kTriggerNames[static_cast<std::size_t>(trigger)];
}

GridAction GridButton::action_for_trigger(GridTriggerKind trigger) const {
  auto or_none = [](const std::optional<GridAction>& a) { return a ? *a : GridAction{}; };
  switch (trigger) {
    case GridTriggerKind::Tap:
      // Presence decides, not kind: an on_tap that holds "none" still hides the main action, so
      // that tap does nothing.
      return interactions.on_tap ? *interactions.on_tap : action;
    case GridTriggerKind::DoubleTap:
      return or_none(interactions.on_double_tap);
    case GridTriggerKind::Hold:
      return or_none(interactions.on_hold);
    case GridTriggerKind::Press:
      return or_none(interactions.on_press);
    case GridTriggerKind::Release:
      return or_none(interactions.on_release);
  }
  return {};
}

GridLayout GridLayout::default_layout() {
  GridLayout layout;
  layout.version = 1;
  layout.columns = 4;
  layout.rows = 4;
  // Appends in call order, so a button's position in the grid follows from the order of the calls
  // below.
  auto add = [&](std::string label, GridAction action) {
    GridButton b;
    b.label = std::move(label);
    b.action = std::move(action);
    layout.buttons.push_back(std::move(b));
  };
  add("Brightness -10", GridAction::BrightnessAdjust{-10});
  add("Brightness +10", GridAction::BrightnessAdjust{10});
  add("Brightness 25", GridAction::BrightnessSet{25});
  add("Brightness 50", GridAction::BrightnessSet{50});
  add("Brightness 75", GridAction::BrightnessSet{75});
  add("Brightness 100", GridAction::BrightnessSet{100});
  add("Open Tolvex", GridAction::OpenUrl{std::string(kProductWebsite)});
  // Fixed text: it names port 3875 whatever port the server uses.
  add("Open Local UI", GridAction::OpenUrl{"http://127.0.0.1:3875"});
  // Eight buttons stand above, so 9 to 16 bring the total to 16, the 4 x 4 count validation
  // requires.
  for (int i = 9; i <= 16; ++i) add("Button " + std::to_string(i), GridAction::None{});
  return layout;
}

// The active id and the saved id come from the same constant, since the lookup compares them
// exactly.
GridLayoutStore GridLayoutStore::default_store() {
  GridLayoutStore store;
  store.version = 1;
  store.active_layout_id = std::string(kDefaultLayoutId);
  store.layouts.push_back(SavedGridLayout{std::string(kDefaultLayoutId), std::string(kDefaultLayoutName),
                                          GridLayout::default_layout()});
  return store;
}

}  // namespace tolvex::grid

// Imported lazily by main.js, by relative path.
export function answer() {
  return 42;
}

// The notice and error lines at the foot of a view, as the user reads them (empty when absent).
export function viewLines(container: HTMLElement): { notice: string; error: string } {
  const line = (kind: string) => container.querySelector(`.data-view__lines .status-line--${kind}`)?.textContent ?? '';
  return { notice: line('notice'), error: line('error') };
}

// Paging through the action log: the page numbers the editor asks for, and what "Prev" and "Next"
// may do. The program clamps a page beyond the last to the last, and the page shown follows its
// answer.

// A page number's whole part, at least 1; anything that is not a finite number gives 1.
export function wholePage(page: number): number {
  return Number.isFinite(page) ? Math.max(1, Math.floor(page)) : 1;
}

export interface LogsPaging {
  canGoPrevious: boolean;
  canGoNext: boolean;
}

export function logsPaging(page: number, totalPages: number, isLoading: boolean): LogsPaging {
  return { canGoPrevious: !isLoading && page > 1, canGoNext: !isLoading && page < totalPages };
}

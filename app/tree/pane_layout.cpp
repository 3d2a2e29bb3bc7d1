// The geometry of the main window's panes (see pane_layout.h).
#include "app/tree/pane_layout.h"

#include <cstring>

PaneLayoutState PaneLayout;

PaneRect PaneRectFromEdges(int left, int top, int right, int bottom) {
  return PaneRect{left, top, right, bottom, right - left + 1, bottom - top + 1};
}

static PaneRect SplitterAt(const PaneRect &pane, int top) {
  return PaneRectFromEdges(pane.left, top, pane.right, top + kSplitterHeight - 1);
}

void InitPaneLayout(PaneLayoutState *s) {
  memset(s, 0, sizeof *s);
  s->dSplitRatio = 0.5;
}

void ComputePaneLayout(PaneLayoutState *s, bool bResize, int W, int H, PanePlacement *out) {
  s->Pane = PaneRectFromEdges(0, kPaneTopOffset, W - 1, H - kPaneBottomOffset);
  const PaneRect &pane = s->Pane;
  int top = s->Splitter.top;
  // (The small addend keeps a ratio stored from a drag from rounding down.)
  if (bResize) top = pane.top + (int)(pane.height * s->dSplitRatio + 1e-9);
  if (top < pane.top + kPaneMinSpace) top = pane.top + kPaneMinSpace;
  // The panel's strip is no room for the preview: with the panel shown the
  // splitter stays high enough to leave the preview its 16 pixels too.
  int panel = s->bPanelShown ? kEventPanelHeight : 0;
  if (pane.bottom - (top + kSplitterHeight - 1) - panel < kPaneMinSpace)
    top = pane.bottom - kSplitterHeight - kPaneMinSpace - panel;
  s->Splitter = SplitterAt(pane, top);

  out->Splitter = s->Splitter;
  out->List = PaneRectFromEdges(pane.left, pane.top, pane.right, s->Splitter.top);
  int lowerTop = s->Splitter.bottom + 1;
  out->bPanelShown = s->bPanelShown;
  if (s->bPanelShown) {
    // One pixel wider than the pane, as the panel's frame wants.
    out->EventPanel = PaneRectFromEdges(pane.left, lowerTop, pane.right + 1, lowerTop + kEventPanelHeight - 1);
    s->EventPanel = out->EventPanel;
    lowerTop += kEventPanelHeight;
  } else {
    out->EventPanel = PaneRect{};
  }
  out->Preview = PaneRectFromEdges(pane.left, lowerTop, pane.right, pane.bottom);
}

int SplitterTopAfterDrag(const PaneLayoutState *s, int y) {
  int top = s->Splitter.top + (y - s->iDragStart);
  if (top > s->Pane.bottom - kSplitterHeight) top = s->Pane.bottom - kSplitterHeight;
  if (top < s->Pane.top) top = s->Pane.top;
  return top;
}

void DragSplitter(PaneLayoutState *s, int y) { s->Splitter = SplitterAt(s->Pane, SplitterTopAfterDrag(s, y)); }

void EndSplitterDrag(PaneLayoutState *s, int y, int W, int H, PanePlacement *out) {
  s->bDragging = false;
  s->Splitter = SplitterAt(s->Pane, SplitterTopAfterDrag(s, y));
  ComputePaneLayout(s, false, W, H, out);
  // The offset in the pane over its height, so that the next resize puts
  // the splitter back where it was left.
  if (s->Pane.height > 0) s->dSplitRatio = (double)(s->Splitter.top - s->Pane.top) / s->Pane.height;
}

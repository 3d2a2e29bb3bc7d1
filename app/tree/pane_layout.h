// The geometry of the main window's panes, the portable half: the area
// below the command bar and above the menu bar, the splitter between the
// item list and the lower area, the event panel's strip at the top of the
// lower area while it is shown, and the preview below it. PaneLayout is the
// one state block; the window side (preview_pane.cpp) moves the windows to
// the rectangles ComputePaneLayout gives and feeds it the splitter drags.
#pragma once

#include <cstdint>

// A rectangle with inclusive right and bottom edges and its size.
struct PaneRect {
  int left, top, right, bottom;
  int width, height;
};
PaneRect PaneRectFromEdges(int left, int top, int right, int bottom);

constexpr int kPaneTopOffset = 24;      // the command bar
constexpr int kPaneBottomOffset = 27;   // the menu bar and one row
constexpr int kSplitterHeight = 7;
constexpr int kEventPanelHeight = 22;
constexpr int kPaneMinSpace = 16;       // least room above and below the splitter

struct PaneLayoutState {
  PaneRect Pane;          // the area below the command bar
  PaneRect Splitter;      // height always 7
  double dSplitRatio;     // the splitter's offset in the pane / the pane's height
  int iDragStart;         // y of the tap in the splitter when a drag began
  bool bDragging;
  PaneRect EventPanel;    // 22 high while shown
  bool bPanelShown;       // the loaded note has the event attribute
  bool bBlink;            // which of the event panel's two texts is shown
};
extern PaneLayoutState PaneLayout;

// The split ratio 0.5, no drag, the panel hidden.
void InitPaneLayout(PaneLayoutState *s);

// Where every pane goes. The list rectangle reaches one pixel into the
// splitter (its height is splitter top - pane top + 1).
struct PanePlacement {
  PaneRect List;
  PaneRect Splitter;
  PaneRect EventPanel;  // valid when bPanelShown
  PaneRect Preview;     // the preview box and the placeholder
  bool bPanelShown;
};

// Lays the panes out for a client area of W x H. With bResize the splitter
// takes its place from the split ratio; otherwise it keeps its top. Either
// way it keeps 16 pixels of room above it and below it (below it, the
// event panel's strip does not count as room), the room below winning when
// the pane is too small for both. Updates s->Pane and s->Splitter.
void ComputePaneLayout(PaneLayoutState *s, bool bResize, int W, int H, PanePlacement *out);

// The splitter's top after a drag from s->iDragStart to y (both in the
// splitter's own coordinates), held between the pane top and the pane
// bottom - 7.
int SplitterTopAfterDrag(const PaneLayoutState *s, int y);
// A move of the pointer to y during a drag: the splitter moves by y - the
// drag start (held as SplitterTopAfterDrag holds it); nothing else moves.
void DragSplitter(PaneLayoutState *s, int y);
// Ends a drag at y: the splitter's top as SplitterTopAfterDrag gives, then
// the ratio recomputed from it once the layout has applied the 16-pixel
// rules. Fills `out` like ComputePaneLayout (bResize false).
void EndSplitterDrag(PaneLayoutState *s, int y, int W, int H, PanePlacement *out);

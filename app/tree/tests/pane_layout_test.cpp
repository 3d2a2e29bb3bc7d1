// The pane geometry: the start-up layout, the 16-pixel rules at both edges
// of the pane, the event panel's strip, and splitter drags with the ratio
// they leave for the next resize.
#include <gtest/gtest.h>

#include "app/tree/pane_layout.h"

namespace {

class Panes : public ::testing::Test {
 protected:
  void SetUp() override { InitPaneLayout(&s); }
  // A drag of the splitter from its middle by dy pixels.
  void Drag(int dy, int W, int H) {
    s.iDragStart = 3;
    s.bDragging = true;
    EndSplitterDrag(&s, 3 + dy, W, H, &p);
  }
  PaneLayoutState s;
  PanePlacement p;
};

TEST_F(Panes, StartUpLayoutOfA240By294ClientArea) {
  ComputePaneLayout(&s, true, 240, 294, &p);
  EXPECT_EQ(s.Pane.top, 24);
  EXPECT_EQ(s.Pane.bottom, 267);
  EXPECT_EQ(p.Splitter.top, 24 + 122);
  EXPECT_EQ(p.Splitter.height, 7);
  EXPECT_EQ(p.Splitter.width, 240);
  EXPECT_EQ(p.List.top, 24);
  EXPECT_EQ(p.List.height, 123);  // one pixel into the splitter
  EXPECT_EQ(p.Preview.top, 153);
  EXPECT_EQ(p.Preview.height, 115);
  EXPECT_EQ(p.Preview.bottom, 267);
  EXPECT_FALSE(p.bPanelShown);
}

TEST_F(Panes, TheEventPanelTakesTheTopOfTheLowerArea) {
  ComputePaneLayout(&s, true, 240, 294, &p);
  int previewHeight = p.Preview.height;
  s.bPanelShown = true;
  ComputePaneLayout(&s, false, 240, 294, &p);
  EXPECT_TRUE(p.bPanelShown);
  EXPECT_EQ(p.EventPanel.top, 153);
  EXPECT_EQ(p.EventPanel.height, 22);
  EXPECT_EQ(p.EventPanel.width, 241);  // one pixel wider than the pane
  EXPECT_EQ(p.Preview.top, 175);
  EXPECT_EQ(p.Preview.height, previewHeight - 22);
  EXPECT_EQ(p.Splitter.top, 146);  // the splitter stays where it was
}

TEST_F(Panes, SplitterDrags) {
  ComputePaneLayout(&s, true, 240, 294, &p);
  struct Case {
    const char *what;
    int dy;
    bool panel;
    int top;
  } cases[] = {
      {"to the very top: the list keeps 17 pixels", -500, false, 24 + 16},
      {"below the pane bottom: kept at bottom - 7, lifted to bottom - 23", 500, false, 267 - 23},
      {"an ordinary drag", 40, false, 146 + 40},
      {"with the panel shown the preview keeps its 16 pixels too", 500, true, 267 - 23 - 22},
  };
  for (const Case &c : cases) {
    InitPaneLayout(&s);
    s.bPanelShown = c.panel;
    ComputePaneLayout(&s, true, 240, 294, &p);
    Drag(c.dy, 240, 294);
    EXPECT_EQ(p.Splitter.top, c.top) << c.what;
    EXPECT_FALSE(s.bDragging);
    EXPECT_EQ(p.List.height, c.top - 24 + 1) << c.what;
    EXPECT_GE(p.Preview.height, 16) << c.what;
    // The next resize of the same size puts the splitter where it was left.
    ComputePaneLayout(&s, true, 240, 294, &p);
    EXPECT_EQ(p.Splitter.top, c.top) << c.what;
  }
}

TEST_F(Panes, DragMovesRelativeToTheTap) {
  ComputePaneLayout(&s, true, 240, 294, &p);
  s.iDragStart = 2;
  EXPECT_EQ(SplitterTopAfterDrag(&s, 12), 156);
  EXPECT_EQ(SplitterTopAfterDrag(&s, -1000), 24);
  EXPECT_EQ(SplitterTopAfterDrag(&s, 1000), 267 - 7);
}

TEST_F(Panes, RotationKeepsTheRatio) {
  ComputePaneLayout(&s, true, 240, 294, &p);
  Drag(-61, 240, 294);  // a quarter of the pane
  ASSERT_EQ(p.Splitter.top, 85);
  ComputePaneLayout(&s, true, 320, 214, &p);  // landscape: pane 24..187
  EXPECT_EQ(s.Pane.height, 164);
  EXPECT_EQ(p.Splitter.top, 24 + 164 * 61 / 244);
  EXPECT_EQ(p.Preview.bottom, 187);
  EXPECT_EQ(p.List.width, 320);
}

TEST_F(Panes, ATinyPaneFavoursTheRoomBelow) {
  ComputePaneLayout(&s, true, 240, 70, &p);  // pane 24..43: 20 pixels
  EXPECT_EQ(p.Splitter.top, 43 - 7 - 16);
  EXPECT_EQ(p.Preview.height, 17);
}

}  // namespace

#pragma once

// The classic toolbar's items left to right, as it shows the atwood preset at rest in Liquid Ochre: what the
// headless frame tests find in that order and the window tests find on one line.
namespace kinora::test {

inline constexpr const char* kToolbarItems[] = {"Kinora Physics",
                                                "⚙ Physics Studio",
                                                "⚡ Circuit Lab",
                                                "Atwood Machine",
                                                "▶ Play",
                                                "⏭ Step",
                                                "⏮ Reset",
                                                "1x",
                                                "t=0.00s",
                                                "New",
                                                "Open",
                                                "Save",
                                                "SVG",
                                                "CSV",
                                                "Undo",
                                                "Redo",
                                                "Liquid Ochre",
                                                "?",
                                                "↻"};

}  // namespace kinora::test

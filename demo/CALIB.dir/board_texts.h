// board_texts.h - the touch programs' one text for an I/O board that does not
// answer, shown on their screens (rangecal, drivetune).
#pragma once

inline constexpr const char* kTextNoBoard = "No answer from the I/O board!";

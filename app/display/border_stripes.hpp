// Border stripes: the border colours of one frame as the beam drew them, line
// by line: each row of the border texture shows the colour in force when the
// beam drew its line.
#pragma once

#include <span>
#include <vector>

#include "app/machine/ports.hpp"
#include "app/machine/video.hpp"
#include "base/types.hpp"

namespace tarvo {

// Where the rows of the border texture lie in the frame: the frame line
// (line 0 starts with the frame; fractions stand for part of a line) of row
// 0, and the lines each row covers.
struct BorderRows {
  double firstLine = 0;
  double linesPerRow = 1;
  bool operator==(const BorderRows&) const = default;
};

// Rows y to y + rows - 1 of the border texture in plain colour 0-7.
struct BorderBand {
  int y = 0;
  int rows = 0;
  u8 colour = 0;
  bool operator==(const BorderBand&) const = default;
};

// The rows of a texture textureH tall stretched over a bordered picture
// borderedH tall whose screenH picture rows start at row pictureTop, on the
// model's beam (its picture's first row at beam.firstScreenLine, 192 lines).
[[nodiscard]] BorderRows borderRows(const BeamTiming& beam, double pictureTop, double screenH, double borderedH,
                                    int textureH);

// The bands of a texture H rows tall: row y shows the colour in force at the
// start of its line, line floor(firstLine + y * linesPerRow), lineLength
// T-states each from the frame's start at origin. The colour starts as start
// and follows the changes, which are in time order; changes at or after
// origin + T and before origin are skipped (T below 1 counts as 70,000). Rows
// the beam draws after the frame's end keep the colour in force at the end.
// Neighbouring rows of one colour make one band; bright colours are plain.
[[nodiscard]] std::vector<BorderBand> borderBands(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame,
                                                  i64 lineLength, const BorderRows& rows, u8 start, int H);
// The same colours row by row, one per row of out (plain colours 0-7).
void borderRowColours(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame, i64 lineLength,
                      const BorderRows& rows, u8 start, std::span<u8> out);

}  // namespace tarvo

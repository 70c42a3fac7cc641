// Physical line numbers from the pieces the readers report: a line longer
// than their buffer comes in several pieces, all on one line.
#pragma once

class LinePosition {
 public:
  // Moves to the next piece; `bLineEnd` says whether it ends its line.
  void Advance(bool bLineEnd) {
    if (bPreviousEnded_) {
      ++nLine_;
      nPiece_ = 1;
    } else {
      ++nPiece_;
    }
    bPreviousEnded_ = bLineEnd;
  }

  int Line() const { return nLine_; }    // from 1; 0 before the first piece
  int Piece() const { return nPiece_; }  // within the line, from 1

 private:
  int nLine_ = 0;
  int nPiece_ = 0;
  bool bPreviousEnded_ = true;
};

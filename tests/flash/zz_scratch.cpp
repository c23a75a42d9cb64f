/*
 * Loads the movie named by SCRATCH_SWF and prints a dump of it to standard output, and is skipped
 * when the variable is empty. It prints the frame count and background name, then walks character
 * ids 0 to 199 and prints each kind. Sprites get their place and remove ops, bitmaps their size,
 * format and one pixel, and shapes their fill gradients and matrices. Last come the placements of
 * the first root frames. Only the successful load is asserted.
 */
#include "flash/movie/Movie.h"
#include <gtest/gtest.h>
#include <cstdio>
using namespace flash::movie;
TEST(Scratch, Dump) {
  QString p = qEnvironmentVariable("SCRATCH_SWF"); if (p.isEmpty()) GTEST_SKIP();
  auto m = Movie::LoadFile(p);
  ASSERT_TRUE(m);
  std::printf("frames %zu bg %s\n", m->timeline().frames.size(), qPrintable(m->background().name()));
  // Only ids below 200 are probed, and ids that return no character are skipped.
  for (int id = 0; id < 200; ++id) { auto c = m->character(id); if (!c) continue;
    std::printf("char %d kind %d\n", id, int(c->kind));
    // Any op other than Place is printed as a removal. fi stops the loop after frame 12, so at
    // most 13 sprite frames appear.
    if (c->kind == CharKind::Sprite) { auto sp = static_cast<const SpriteChar*>(c); int fi=0; for (auto& f : sp->timeline.frames) { for (auto& op : f.ops) if (op.kind==FrameOp::Place) std::printf("   sprite frame %d place depth %d char %d move %d blend %d clip %d ratio %d filters %zu\n", fi, op.depth, op.place->characterId, op.place->move, op.place->blendMode, op.place->clipDepth, op.place->ratio, op.place->filters.size()); else std::printf("   sprite frame %d remove %d\n", fi, op.depth); ++fi; if (fi>12) break; } }
    // The value labelled pixel0 is read at the image centre, and a null image prints 0.
    if (c->kind == CharKind::Bitmap) { auto b = static_cast<const BitmapChar*>(c); QImage i = b->picture(); std::printf("  bitmap tag %d %dx%d fmt %d pixel0 %08x\n", b->tagCode, i.width(), i.height(), int(i.format()), i.isNull()?0:i.pixel(i.width()/2,i.height()/2)); }
    if (c->kind == CharKind::Shape) { auto s = static_cast<const ShapeChar*>(c); for (auto& l : s->geometry.layers) for (auto& f : l.fills) { for (auto& st : f.style.gradient.stops) std::printf("   stop %d %02x%02x%02x%02x\n", st.ratio, st.color.r, st.color.g, st.color.b, st.color.a); std::printf("  interp %d spread %d\n", f.style.gradient.interpolation, f.style.gradient.spread); std::printf("  fill type %x bitmap %d m %g %g %g %g %g %g\n", f.style.type, f.style.bitmapId, f.style.matrix.a, f.style.matrix.b, f.style.matrix.c, f.style.matrix.d, f.style.matrix.tx, f.style.matrix.ty); } }
  }
  // The loop breaks once fi passes 3, so only the first four root frames are printed.
  int fi=0; for (auto& f : m->timeline().frames) { for (auto& op : f.ops) if (op.kind==FrameOp::Place) std::printf("frame %d place depth %d char %d move %d blend %d clip %d\n", fi, op.depth, op.place->characterId, op.place->move, op.place->blendMode, op.place->clipDepth); ++fi; if (fi>3) break; }
}

/* The picture type that the picture modules hand to scripts and take back:
 * `Gdiplus::Bitmap *` on SWIG's default type table, so a bitmap of one
 * module is accepted by another. Opaque to scripts. */
%{
#include "imaging/imaging.h"
%}
namespace Gdiplus {
class Bitmap;
}

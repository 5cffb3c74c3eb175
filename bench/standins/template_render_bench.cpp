// The template host stand-in's Render of one text item and one picture
// (720 x 480, composed over the caller's rows) against Cairo and Pango
// drawing the same text and picture onto a surface of the same size.
// Targets: ratio under 1.5; under 5 ms a frame (half the worker's poll).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "imaging/imaging.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "template_host.h"
#include "types/text.h"

namespace {

constexpr int kFrames = 50;

// A 180 x 120 red JPEG in the bench folder.
std::string WritePicture(const std::string& folder) {
  Gdiplus::Bitmap bitmap(180, 120);
  uint8_t* p = bitmap.MutablePixels();
  for (size_t i = 0; i < bitmap.PixelBytes(); i += 4) p[i] = 0, p[i + 1] = 0, p[i + 2] = 255, p[i + 3] = 255;
  std::string jpeg;
  bitmap.SaveJpeg(&jpeg, 90);
  const std::string path = folder + "/red.jpg";
  std::ofstream(path, std::ios::binary) << jpeg;
  return path;
}

void BM_TemplateRenderRatio(benchmark::State& state) {
  lumi::bench::MakeBenchRoot();
  const std::string folder = lumi::bench::MakeBenchFolder("templaterender");
  const std::string picture_path = WritePicture(folder);

  zur::TemplateHost host;
  PLMCanvas canvas = {{720, 480, 0, 3, 2, 1, 0, 0, 0}};
  host.SetCanvas(&canvas);
  void* item = nullptr;
  host.AddItem(PLM_ITEM_PICTURE, &item);
  auto* picture = static_cast<IPLMPictureItem*>(item);
  PLMPictureRecord record = {};
  lumi::CopyToField(record.file_name, 260, lumi::Utf8ToUtf16(picture_path));
  picture->SetPicture(&record);
  PLMPlacement placement = {0.625f, 0.625f, 0.25f, 0.25f, 0, 0, {0, 0, 0}, {0, 0, 0, 0}};
  picture->SetPlacement(&placement);
  host.AddItem(PLM_ITEM_TEXT, &item);
  auto* text = static_cast<IPLMTextItem*>(item);
  PLMFontRecord font = {};
  lumi::CopyToField(font.face_name, 32, u"DejaVu Sans");
  font.values[0] = 32;
  text->SetFont(&font);
  text->InsertText(0, 0, u"Overlay title");
  PLMTextFrame frame = {};
  frame.x = 40;
  frame.y = 30;
  text->SetFrame(&frame);
  std::vector<uint32_t> rows(720 * 480, 0xFF202020);

  // The same with Cairo and Pango alone: the decoded picture as a surface,
  // one layout, drawn onto a cleared 720 x 480 surface.
  std::unique_ptr<Gdiplus::Bitmap> decoded = Gdiplus::Bitmap::FromFile(picture_path);
  cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 180, 120);
  std::memcpy(cairo_image_surface_get_data(source), decoded->Pixels(), decoded->PixelBytes());
  cairo_surface_mark_dirty(source);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 720, 480);
  cairo_t* cr = cairo_create(target);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(description, 32 * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, "Overlay title", -1);

  const auto ours = [&] {
    return lumi::bench::NsPerRun([&] { host.Render(rows.data(), 0.5f); }, kFrames) / 1e6;
  };
  const auto base = [&] {
    return lumi::bench::NsPerRun(
               [&] {
                 cairo_save(cr);
                 cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                 cairo_paint(cr);
                 cairo_restore(cr);
                 cairo_save(cr);
                 cairo_translate(cr, 360, 240);
                 cairo_set_source_surface(cr, source, 0, 0);
                 cairo_rectangle(cr, 0, 0, 180, 120);
                 cairo_fill(cr);
                 cairo_restore(cr);
                 cairo_move_to(cr, 90, 60);
                 cairo_set_source_rgba(cr, 1, 1, 1, 1);
                 pango_cairo_show_layout(cr, layout);
                 cairo_surface_flush(target);
               },
               kFrames) /
           1e6;
  };
  // Milliseconds a frame (targets: at most 1.5 times Cairo and Pango alone,
  // under 5 ms).
  lumi::bench::MeasurePair(state, 9, ours, base, 1.5, "a side did not run", lumi::bench::Goal::kAtMost, 5);

  pango_font_description_free(description);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
}
BENCHMARK(BM_TemplateRenderRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }

// The template host stand-in's Render of one text item and one picture
// (720 x 480, composed over the caller's rows) against Cairo and Pango
// drawing the same text and picture onto a surface of the same size.
// Targets: ratio under 1.5; under 5 ms a frame (half the worker's poll).
// Both sides are timed in alternation, every frame checked to carry the
// picture; the pair reporter prints the verdicts.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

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

// One host with the picture and the text, and the same drawing with Cairo
// and Pango alone: the decoded picture as a surface, one layout, drawn onto
// a cleared 720 x 480 surface.
struct Scene {
  zur::TemplateHost host;
  std::vector<uint32_t> rows = std::vector<uint32_t>(720 * 480, 0xFF202020);
  cairo_surface_t* source = nullptr;
  cairo_surface_t* target = nullptr;
  cairo_t* cr = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* description = nullptr;

  Scene() {
    lumi::bench::MakeBenchRoot();
    const std::string folder = lumi::bench::MakeBenchFolder("templaterender");
    const std::string picture_path = WritePicture(folder);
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

    std::unique_ptr<Gdiplus::Bitmap> decoded = Gdiplus::Bitmap::FromFile(picture_path);
    source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 180, 120);
    std::memcpy(cairo_image_surface_get_data(source), decoded->Pixels(), decoded->PixelBytes());
    cairo_surface_mark_dirty(source);
    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 720, 480);
    cr = cairo_create(target);
    layout = pango_cairo_create_layout(cr);
    description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, 32 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "Overlay title", -1);
  }
  ~Scene() {
    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
  }

  // Each frame answers whether the picture's middle came out red: the
  // host's frame is composed over the rows, so that pixel is put back to
  // the background first.
  static bool Red(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) < 60 && (pixel & 0xFF) < 60;
  }
  bool Render() {
    uint32_t& middle = rows[(240 + 60) * 720 + 360 + 90];  // the picture lies over 360..539, 240..359
    middle = 0xFF202020;
    host.Render(rows.data(), 0.5f);
    return Red(middle);
  }
  bool DrawnAlone() {
    DrawAlone();
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    const int stride = cairo_image_surface_get_stride(target) / 4;
    return Red(pixels[(240 + 60) * stride + 360 + 90]);
  }
  void DrawAlone() {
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
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Both sides in alternation; false when a frame came out wrong.
bool RenderPairs(lumi::bench::PairFigures* figures) {
  Scene& scene = TheScene();
  bool right = true;
  const auto frames = [&right](auto frame) {
    const double ns = lumi::bench::CheckedNsPerCall(frame, kFrames);
    right = ns > 0 && right;
    return ns;
  };
  *figures = lumi::bench::PairedRuns(
      15, [&] { return frames([&] { return scene.Render(); }); },
      [&] { return frames([&] { return scene.DrawnAlone(); }); });
  return right;
}

// Render against Cairo and Pango alone, alternating (ratio under 1.5).
void BM_TemplateRenderRatio(benchmark::State& state) {
  lumi::bench::PairFigures figures;
  bool right = true;
  for (auto _ : state) right = RenderPairs(&figures);
  if (!right) {
    state.SkipWithError("a frame came out without its picture");
    return;
  }
  lumi::bench::SetPair(state, figures.ours, figures.anchor, 1.5);
}
BENCHMARK(BM_TemplateRenderRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// Render's time a frame (under 5 ms, half the worker's poll), the plain
// drawing beside it.
void BM_TemplateRenderFrame(benchmark::State& state) {
  lumi::bench::PairFigures figures;
  bool right = true;
  for (auto _ : state) right = RenderPairs(&figures);
  if (!right) {
    state.SkipWithError("a frame came out without its picture");
    return;
  }
  lumi::bench::SetPairWithCeiling(state, figures.ours, figures.anchor, 5e6);
}
BENCHMARK(BM_TemplateRenderFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }

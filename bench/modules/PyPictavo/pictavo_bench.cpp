// Picture figures (targets: LoadImageFromFile with the JPEG flag of a
// 6000 x 4000 JPEG into 1920 x 1080 under 1.2 times GraphicsMagick doing the
// same in this process, vipsthumbnail shown beside; GetImageMetaData of a
// photo under 2 times a bare exiv2 read).
#include <Python.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <Magick++.h>

#include "imaging/imaging.h"

#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

std::string g_folder;
std::string g_photo;
PyObject* g_module = nullptr;

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
  }
}

void MakePhoto() {
  g_folder = lumi::bench::MakeBenchFolder("pictavobench");
  if (g_folder.empty()) std::abort();
  g_photo = g_folder + "/photo.jpg";
  Shell("gm convert -size 6000x4000 gradient:red-blue -quality 90 '" + g_photo + "'");
  Shell("exiv2 -q -M'set Exif.Image.Make Ascii Maker' -M'set Exif.Image.Model Ascii Model' "
        "-M'set Exif.Image.Orientation Short 1' -M'set Exif.Photo.FNumber Rational 28/10' "
        "-M'set Exif.Photo.ExposureTime Rational 1/125' -M'set Exif.Photo.DateTimeOriginal Ascii 2026:01:01 10:00:00' "
        "-M'set Exif.GPSInfo.GPSLatitudeRef Ascii N' -M'set Exif.GPSInfo.GPSLatitude Rational 1/1 2/1 3/1' "
        "mo '" + g_photo + "'");
}

PyObject* Call(const char* function, PyObject* arguments) {
  PyObject* callable = PyObject_GetAttrString(g_module, function);
  PyObject* result = callable ? PyObject_CallObject(callable, arguments) : nullptr;
  Py_XDECREF(callable);
  Py_DECREF(arguments);
  if (!result) {
    PyErr_Print();
    std::abort();
  }
  return result;
}

// Both sides must give the photo's fit into 1920 x 1080: 1620 x 1080.
constexpr int kFitWidth = 1620;
constexpr int kFitHeight = 1080;

template <typename Body>
double MsOf(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One JPEG-flag load; its figure, or -1 when the answer is not a JPEG of
// the fitted size.
double LoadImageFromFileMs() {
  PyObject* result = nullptr;
  const double ms =
      MsOf([&] { result = Call("LoadImageFromFile", Py_BuildValue("(sii i)", g_photo.c_str(), 1920, 1080, 1)); });
  const bool right = PyBytes_Check(PyTuple_GET_ITEM(result, 0)) && PyBytes_GET_SIZE(PyTuple_GET_ITEM(result, 0)) > 0 &&
                     PyLong_AsLong(PyTuple_GET_ITEM(result, 1)) == kFitWidth &&
                     PyLong_AsLong(PyTuple_GET_ITEM(result, 2)) == kFitHeight;
  Py_DECREF(result);
  return right ? ms : -1;
}

bool IsJpegOfFittedSize(const void* data, size_t size) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data), static_cast<long>(size));
    image->readMetadata();
    return image->mimeType() == "image/jpeg" && image->pixelWidth() == kFitWidth &&
           image->pixelHeight() == kFitHeight;
  } catch (const Exiv2::Error&) {
    return false;
  }
#pragma GCC diagnostic pop
}

// GraphicsMagick reading the same file in this process and giving the same
// answer: `gm convert photo -filter Catrom -resize 1920x1080 -quality 87`
// into memory. Its figure, or -1 when the answer is not a JPEG of the fitted
// size.
double GraphicsMagickLoadMs() {
  Magick::Blob jpeg;
  const double ms = MsOf([&] {
    Magick::Image image;
    image.read(g_photo);
    image.filterType(Magick::CatromFilter);
    image.resize(Magick::Geometry(1920, 1080));
    image.quality(87);
    image.magick("JPEG");
    image.write(&jpeg);
  });
  return IsJpegOfFittedSize(jpeg.data(), jpeg.length()) ? ms : -1;
}

// The two run in alternation, so that a change of load on the machine falls
// on both sides alike.
void BM_LoadImageFromFileJpegAgainstGraphicsMagick(benchmark::State& state) {
  lumi::bench::MeasurePair(state, 5, LoadImageFromFileMs, GraphicsMagickLoadMs, 1.2,
                           "a side did not give a JPEG of the fitted size");
}
BENCHMARK(BM_LoadImageFromFileJpegAgainstGraphicsMagick)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VipsThumbnail(benchmark::State& state) {
  const std::string command = "vipsthumbnail '" + g_photo + "' -s 1920x1080 -o '" + g_folder + "/vips.jpg[Q=87]'";
  for (auto _ : state) Shell(command);
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->Iterations(5);

// One metadata read; right when it found the maker the photo was given.
bool GetImageMetaDataCall() {
  PyObject* result = Call("GetImageMetaData", Py_BuildValue("(s)", g_photo.c_str()));
  PyObject* make = PyDict_Check(result) ? PyDict_GetItemString(result, "EquipMake") : nullptr;
  const bool right = make && PyUnicode_Check(make) && PyUnicode_CompareWithASCIIString(make, "Maker") == 0;
  Py_DECREF(result);
  return right;
}

bool BareExiv2ReadCall() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(g_photo);
  image->readMetadata();
  const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
  return make != image->exifData().end() && make->toString() == "Maker";
#pragma GCC diagnostic pop
}

void BM_GetImageMetaDataAgainstBareExiv2Read(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 20, GetImageMetaDataCall, BareExiv2ReadCall, 2);
}
BENCHMARK(BM_GetImageMetaDataAgainstBareExiv2Read)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::MakeBenchRoot();
  MakePhoto();
  // GraphicsMagick has one state per process: started as the module starts
  // it, both sides of the load pair run on the same decoder set-up.
  Gdiplus::ImagingStartup();
  setenv("PYTHONPATH", LUMI_STAGE_DIR "/Lib", 1);
  Py_Initialize();
  g_module = PyImport_ImportModule("_PyPictavo");
  if (!g_module) {
    PyErr_Print();
    return 1;
  }
  // vipsthumbnail is shown beside the load pair, without a target.
  lumi::bench::RunBenchmarks(&argc, argv);
  Py_DECREF(g_module);
  Py_Finalize();
  std::system(("rm -rf '" + g_folder + "'").c_str());
  return 0;
}

// Touch-shell figures, each pair alternating (targets: write plus read
// under 2 times bare Xerces; a renamed-in message reaches the script
// callable within 1 ms, the bare inotify notice shown beside it).
#include <Python.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

#include "PyHubnote/shell_messenger.h"
#include "paths/paths.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/text.h"
#include "window/window.h"
#include "xml/xml.h"

using namespace xercesc;

namespace {

using Clock = std::chrono::steady_clock;

std::string g_messages;
const char16_t kTitle[] = u"Upload finished: Holiday & friends <2026>";
const char16_t kText[] = u"Your video \"Beach day\" is on the sharing service now.";

void MakeShell() {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) std::abort();
  const std::string local = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData);
  if (!lumi::EnsureFolder(local + "/Ardentis/Palmetry")) std::abort();
  CShellMessenger messenger;
  g_messages = messenger.GetMessagesFolder();
  messenger.GetControlsFolder();
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Seconds of one write and read back; -1 when either failed.
double MessengerOnce(CShellMessenger& messenger, ShellFileRecord* record) {
  const auto t0 = Clock::now();
  if (!messenger.WriteMessageFile(u"Video", u"Confirm", kTitle, kText)) return -1;
  if (!messenger.ReadShellFile(record, u"Video")) return -1;
  return Seconds(t0);
}

// The same document through Xerces alone: parse the composed text,
// serialise it to a file, parse the file back.
struct BareXerces {
  BareXerces() {
    library.Acquire();
    impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    parser = static_cast<DOMImplementationLS*>(impl)->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
    serializer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
    text = std::u16string(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><Message xmlns:xsi=\"x\" xmlns:xsd=\"y\">") +
           u"  <Expiration>12/31/2026 00:10:00 PM</Expiration>  <Icon>Confirm</Icon>  <Title>" +
           CShellMessenger::XmlEscape(kTitle) + u"</Title>  <Text>" + CShellMessenger::XmlEscape(kText) +
           u"</Text></Message>";
    native_path = g_messages + "/bare.xml";
    path = lumi::Utf8ToUtf16(native_path);
  }
  ~BareXerces() {
    parser->release();
    serializer->release();
  }
  double Once() {
    // A new file each time, as the messenger's save makes: truncating the
    // last one would wait for its write-back.
    unlink(native_path.c_str());
    const auto t0 = Clock::now();
    Wrapper4InputSource input(
        new MemBufInputSource(reinterpret_cast<const XMLByte*>(text.data()), text.size() * 2, u""));
    input.setEncoding(u"UTF-16LE");
    DOMDocument* document = parser->parse(&input);
    {
      LocalFileFormatTarget target(path.c_str());
      DOMLSOutput* output = static_cast<DOMImplementationLS*>(impl)->createLSOutput();
      output->setByteStream(&target);
      output->setEncoding(u"UTF-16");
      serializer->write(document, output);
      output->release();
    }
    Wrapper4InputSource file(new LocalFileInputSource(path.c_str()));
    const bool read = parser->parse(&file) != nullptr;
    parser->resetDocumentPool();
    return read ? Seconds(t0) : -1;
  }
  lumi::XmlLibraryRef library;
  DOMImplementation* impl = nullptr;
  DOMLSParser* parser = nullptr;
  DOMLSSerializer* serializer = nullptr;
  std::u16string text;
  std::string native_path;
  std::u16string path;
};

// Microseconds per side, alternating (target: at most 2 times).
void BM_MessengerAgainstBareXerces(benchmark::State& state) {
  CShellMessenger messenger;
  ShellFileRecord record{};
  BareXerces bare;
  lumi::bench::MeasurePair(
      state, 51, [&] { return MessengerOnce(messenger, &record) * 1e6; }, [&] { return bare.Once() * 1e6; }, 2,
      "a write or read failed");
}
BENCHMARK(BM_MessengerAgainstBareXerces)->Iterations(1)->Unit(benchmark::kMillisecond);

// A message written elsewhere, to be renamed into the watched folder.
void StageMessage(const std::string& temp, const std::string& title = "t") {
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) std::abort();
  fprintf(f, "<Message><Icon>Confirm</Icon><Title>%s</Title><Text>x</Text></Message>", title.c_str());
  fclose(f);
}

// The rename seen through a watch of our own, made for each run so that no
// earlier notice answers it.
double BareNoticeOnce(const std::string& temp, const std::string& target) {
  StageMessage(temp);
  const int fd = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(fd, g_messages.c_str(), IN_MOVED_TO);
  alignas(inotify_event) char buffer[4096];
  const auto t0 = Clock::now();
  const bool seen = rename(temp.c_str(), target.c_str()) == 0 && read(fd, buffer, sizeof buffer) > 0;
  const double seconds = Seconds(t0);
  close(fd);
  return seen ? seconds : -1;
}

struct Interpreter {
  Interpreter() {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    PyConfig_SetBytesString(&config, &config.program_name, LUMI_PYTHON_EXECUTABLE);
    if (PyStatus_Exception(Py_InitializeFromConfig(&config))) std::abort();
    PyConfig_Clear(&config);
    globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    Run("import sys\nsys.path.insert(0, '" LUMI_STAGE_DIR "/Lib')\n"
        "import _PyHubnote as h\n"
        "events = []\n"
        "o = h.new_PyHubnote()\n"
        "h.PyHubnote_SetCallback(o, lambda *a: events.append(a))\n"
        "assert h.PyHubnote_Initialize(o) == 1\n");
    events = PyDict_GetItemString(globals, "events");
    state = PyEval_SaveThread();
  }
  void Run(const char* code) {
    PyObject* result = PyRun_String(code, Py_file_input, globals, globals);
    if (!result) {
      PyErr_Print();
      std::abort();
    }
    Py_DECREF(result);
  }
  // Whether the last call the callable got carried `title`.
  bool LastTitleIs(const std::string& title) {
    const PyGILState_STATE gil = PyGILState_Ensure();
    const Py_ssize_t n = PyList_Size(events);
    PyObject* last = n > 0 ? PyList_GetItem(events, n - 1) : nullptr;
    PyObject* got = last && PyTuple_Check(last) && PyTuple_Size(last) > 3 ? PyTuple_GetItem(last, 3) : nullptr;
    const bool same = got && PyUnicode_Check(got) && PyUnicode_CompareWithASCIIString(got, title.c_str()) == 0;
    PyGILState_Release(gil);
    return same;
  }
  PyObject* globals = nullptr;
  PyObject* events = nullptr;  // borrowed from globals
  PyThreadState* state = nullptr;
};

// Every rename into the folder, the bare side's included, reaches the
// callable; each of ours carries a title of its own and counts only when
// the callable got that one, never an earlier rename's call.
double EventOnce(Interpreter& python, const std::string& temp, const std::string& target) {
  static int runs = 0;
  const std::string title = "run " + std::to_string(++runs);
  StageMessage(temp, title);
  const auto t0 = Clock::now();
  if (rename(temp.c_str(), target.c_str()) != 0) return -1;
  while (!python.LastTitleIs(title)) {
    if (Seconds(t0) > 5) return -1;
    LumiPumpMessages(1000);
  }
  return Seconds(t0);
}

// The script callable's call after the rename, in microseconds, with the
// bare notice beside it (target: the call within 1 ms).
void BM_MessageEventAgainstBareNotice(benchmark::State& state) {
  const std::string temp = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/staged.xml";
  const std::string target = g_messages + "/" + CShellMessenger::kVideoMessageFileName;
  // Made here, after the other benchmark's writes: its watch sees only
  // the renames below.
  static Interpreter python;
  lumi::bench::MeasurePair(
      state, 101, [&] { return EventOnce(python, temp, target) * 1e6; },
      [&] { return BareNoticeOnce(temp, target) * 1e6; }, 0, "a message was not seen", lumi::bench::Goal::kAtMost,
      1000);
}
BENCHMARK(BM_MessageEventAgainstBareNotice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MakeShell();
  return lumi::bench::RunBenchmarks(&argc, argv);
}

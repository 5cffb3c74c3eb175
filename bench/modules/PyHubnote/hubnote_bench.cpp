// Touch-shell figures (targets: write plus read under 2 times bare Xerces;
// a renamed-in message reaches the script callable within 1 ms).
#include <Python.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>

#include "PyHubnote/shell_messenger.h"
#include "paths/paths.h"
#include "support/bench_setup.h"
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

double MessengerOnce(CShellMessenger& messenger, ShellFileRecord* record) {
  const auto t0 = Clock::now();
  if (!messenger.WriteMessageFile(u"Video", u"Confirm", kTitle, kText)) std::abort();
  if (!messenger.ReadShellFile(record, u"Video")) std::abort();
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
    path = lumi::Utf8ToUtf16(g_messages + "/bare.xml");
  }
  ~BareXerces() {
    parser->release();
    serializer->release();
  }
  double Once() {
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
    if (!parser->parse(&file)) std::abort();
    parser->resetDocumentPool();
    return Seconds(t0);
  }
  lumi::XmlLibraryRef library;
  DOMImplementation* impl = nullptr;
  DOMLSParser* parser = nullptr;
  DOMLSSerializer* serializer = nullptr;
  std::u16string text;
  std::u16string path;
};

void BM_MessengerWriteRead(benchmark::State& state) {
  CShellMessenger messenger;
  ShellFileRecord record{};
  for (auto _ : state) MessengerOnce(messenger, &record);
}
BENCHMARK(BM_MessengerWriteRead)->Unit(benchmark::kMicrosecond);

void BM_BareXercesWriteRead(benchmark::State& state) {
  BareXerces bare;
  for (auto _ : state) bare.Once();
}
BENCHMARK(BM_BareXercesWriteRead)->Unit(benchmark::kMicrosecond);

// A message written elsewhere, renamed into the watched folder.
void StageMessage(const std::string& temp) {
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) std::abort();
  fputs("<Message><Icon>Confirm</Icon><Title>t</Title><Text>x</Text></Message>", f);
  fclose(f);
}

double BareNoticeOnce(int fd, const std::string& temp, const std::string& target) {
  StageMessage(temp);
  alignas(inotify_event) char buffer[4096];
  const auto t0 = Clock::now();
  if (rename(temp.c_str(), target.c_str()) != 0) std::abort();
  if (read(fd, buffer, sizeof buffer) <= 0) std::abort();
  return Seconds(t0);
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
  Py_ssize_t Events() {
    const PyGILState_STATE gil = PyGILState_Ensure();
    const Py_ssize_t n = PyList_Size(events);
    PyGILState_Release(gil);
    return n;
  }
  PyObject* globals = nullptr;
  PyObject* events = nullptr;  // borrowed from globals
  PyThreadState* state = nullptr;
};

double EventOnce(Interpreter& python, const std::string& temp, const std::string& target) {
  StageMessage(temp);
  const Py_ssize_t before = python.Events();
  const auto t0 = Clock::now();
  if (rename(temp.c_str(), target.c_str()) != 0) std::abort();
  while (python.Events() == before) {
    if (Seconds(t0) > 5) std::abort();
    LumiPumpMessages(1000);
  }
  return Seconds(t0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MakeShell();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // Best of each in turn, so that a busy machine weighs on both alike.
  CShellMessenger messenger;
  ShellFileRecord record{};
  BareXerces bare;
  double ours = 1e9, plain = 1e9;
  for (int round = 0; round < 200; ++round) {
    plain = std::min(plain, bare.Once());
    ours = std::min(ours, MessengerOnce(messenger, &record));
  }
  std::printf("\nWrite + read a video message\n");
  std::printf("Messenger:    %8.1f us\n", ours * 1e6);
  std::printf("Bare Xerces:  %8.1f us   messenger/bare = %.2f  (target < 2)\n", plain * 1e6, ours / plain);

  const std::string temp = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/staged.xml";
  const std::string target = g_messages + "/" + CShellMessenger::kVideoMessageFileName;
  std::vector<double> notices, events;
  {
    const int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, g_messages.c_str(), IN_MOVED_TO);
    for (int i = 0; i < 200; ++i) notices.push_back(BareNoticeOnce(fd, temp, target));
    close(fd);
  }
  Interpreter python;
  for (int i = 0; i < 200; ++i) events.push_back(EventOnce(python, temp, target));
  const double notice = Median(notices), event = Median(events);
  std::printf("\nVideo message renamed into the watched folder (median of 200)\n");
  std::printf("Bare inotify notice:      %8.1f us\n", notice * 1e6);
  std::printf("Script callable called:   %8.1f us   event/notice = %.1f  (target: event < 1 ms)\n", event * 1e6,
              event / notice);
  std::printf("Targets met:  %s\n", ours / plain < 2 && event < 1e-3 ? "yes" : "no");
  benchmark::Shutdown();
  return 0;
}

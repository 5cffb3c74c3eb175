/*
 * Keeps one process-wide user count behind a mutex: going from 0 to 1 initialises Xerces, falling
 * back to 0 terminates it, and both run under the lock, so no caller gets S_OK while another is
 * still initialising.
 */
#include "xml/xml.h"

#include <mutex>
#include <new>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

static_assert(sizeof(XMLCh) == sizeof(char16_t), "library texts are UTF-16");

namespace lumi {
namespace {

std::mutex& XmlMutex() {
  static std::mutex mutex;
  return mutex;
}
int g_users = 0;
bool g_fail_for_testing = false;

}  // namespace

HRESULT XmlLibraryStartup() {
  std::lock_guard<std::mutex> hold(XmlMutex());
  if (g_users > 0) {
    ++g_users;
    return S_OK;
  }
  if (g_fail_for_testing) return E_FAIL;
  try {
    xercesc::XMLPlatformUtils::Initialize();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // XMLException and anything the library's start-up may raise.
    return E_FAIL;
  }
  // Counted only once Initialize has returned, so a failed start leaves 0 and the next call tries
  // again.
  g_users = 1;
  return S_OK;
}

void XmlLibraryShutdown() {
  std::lock_guard<std::mutex> hold(XmlMutex());
  // Keeps the count from going negative.
  if (g_users <= 0) return;
  if (--g_users == 0) {
    try {
      xercesc::XMLPlatformUtils::Terminate();
    } catch (...) {
      // Nothing to report to: the library is gone either way.
    }
  }
}

int XmlLibraryUsers() {
  std::lock_guard<std::mutex> hold(XmlMutex());
  return g_users;
}

void SetXmlStartupFailureForTesting(bool fail) {
  std::lock_guard<std::mutex> hold(XmlMutex());
  g_fail_for_testing = fail;
}

}  // namespace lumi

// Primary-interface and time-range slots that wait for the graph layer,
// the facets, the adapters and the dispatcher: each answers E_NOTIMPL
// (values 0, pointers null) and changes nothing until its route exists.
#include "core/cmmapi.h"
#include "types/hresult.h"

HRESULT CMMAPI::Open(const char*) { return E_NOTIMPL; }
HRESULT CMMAPI::PlayTitle(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::PlayChapterInTitle(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::PlayChapter(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::PlayAtTimeInTitle(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::PlayAtTime(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Stop() { return E_NOTIMPL; }
HRESULT CMMAPI::Run() { return E_NOTIMPL; }
HRESULT CMMAPI::ReturnFromSubmenu() { return E_NOTIMPL; }
HRESULT CMMAPI::PlayPrevChapter() { return E_NOTIMPL; }
HRESULT CMMAPI::ReplayChapter() { return E_NOTIMPL; }
HRESULT CMMAPI::PlayNextChapter() { return E_NOTIMPL; }
HRESULT CMMAPI::ShowMenu(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Resume() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectUpperButton() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectLowerButton() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectLeftButton() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectRightButton() { return E_NOTIMPL; }
HRESULT CMMAPI::ActivateButton() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectButton(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectAndActivateButton(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::ActivateAtPosition(int32_t, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectAtPosition(int32_t, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::StillOff() { return E_NOTIMPL; }
HRESULT CMMAPI::Play() { return E_NOTIMPL; }
HRESULT CMMAPI::SelectDefaultMenuLanguage(LCID) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectAudioStream(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectSubpicture(uint32_t, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectAngle(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectParentalCountry(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectKaraokeMode(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectVideoModePreference(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::CheckUserOperation(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::IsOperationAllowed(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetAllSPRMs(SPRMARRAY*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetAllGPRMs(GPRMARRAY*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentAudioAttributes(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetAudioAttributes(uint32_t, uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentSubpictureAttributes(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetSubpictureAttributes(uint32_t, uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetNumberOfChapters(uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetDVDVolumeInfo(uint32_t*, uint32_t*, DVD_DISC_SIDE*, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::ReservedSlot53(void*, void*, void*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentDomain(DVD_DOMAIN*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentButton(uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentAngle(uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentAudio(uint32_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentSubpicture(uint32_t*, uint32_t*, BOOL*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentUOPS(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetPlayerParentalLevel(uint32_t*, int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetAudioLanguage(uint32_t, int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetSubpictureLanguage(uint32_t, int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetMenuLanguages(uint16_t*) { return E_NOTIMPL; }
int32_t CMMAPI::GetMenuLanguageCount() { return 0; }
int32_t CMMAPI::GetUserOperations() { return 0; }
HRESULT CMMAPI::GetVMGAttributes(void*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetInfo68(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetInfo69(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetClosedCaptionCaps(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetClosedCaptionState(uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::SetClosedCaptionState(uint32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SelectSecondSubpicture(uint32_t, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetSecondSubpicture(uint32_t*, uint32_t*, BOOL*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetTitleParentalLevels(uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::RestorePlaybackState(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::SavePlaybackState(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::OpenEx(const char*, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SavePlaybackStateAndClose(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::DetectSourceKind(const char*, SourceKindMask*) { return E_NOTIMPL; }
HRESULT CMMAPI::SetValueOn(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetRangesOn(int32_t*, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SetValueOff(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetRangesOff(int32_t*, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Call0(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Call1(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Call14(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Call13(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCountA(int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetValues(int32_t*, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCountB(int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetRanges(int32_t*, int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCountC(int32_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::Call11(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::Call12(intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT CMMAPI::OpenSource(BSTR) { return E_NOTIMPL; }
HRESULT CMMAPI::BuildGraphForKinds(BSTR, SourceKindMask) { return E_NOTIMPL; }
HRESULT CMMAPI::CreateMediaAdapters() { return E_NOTIMPL; }
HRESULT CMMAPI::ApplyNavigatorOptions(BSTR) { return E_NOTIMPL; }
HRESULT CMMAPI::ReloadSettings() { return E_NOTIMPL; }
HRESULT CMMAPI::CheckMpegDecoderRequirement(HRESULT*) { return E_NOTIMPL; }
HRESULT CMMAPI::NotifyMediaTypeWindow(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::RenderWithMediaPlayer(BSTR, SourceKindMask) { return E_NOTIMPL; }
HRESULT CMMAPI::CreateVideoWindow(SourceKindMask, CWmpHost**) { return E_NOTIMPL; }
HRESULT CMMAPI::MuteForTrick(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::FrameStep(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::SetRateOnNavigator(double) { return E_NOTIMPL; }
HRESULT CMMAPI::GetPositionInfo(POINT*) { return E_NOTIMPL; }
HRESULT CMMAPI::QueryExtension(IUnknown**) { return E_NOTIMPL; }
HRESULT CMMAPI::LoadFileSystemManager() { return E_NOTIMPL; }
HRESULT CMMAPI::ApplyDiscStreamSettings() { return E_NOTIMPL; }
HRESULT CMMAPI::GetGraphCallback2(IQVGraphCallback2**) { return E_NOTIMPL; }
HRESULT CMMAPI::GetClearPlayCallback(void**) { return E_NOTIMPL; }

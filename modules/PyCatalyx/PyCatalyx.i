// The media library module: `_PyCatalyx` with the flattened functions
// PyCatalyx_<Method>, new_PyCatalyx and delete_PyCatalyx, and the query
// command, playlist type and record type constants.
%module PyCatalyx

%include "lumi_text.i"

%{
#include "py_catalyx.h"
#include "query_commands.h"
%}

// Optional arguments are filled in one wrapper per method, as a tuple
// parser with "|" does.
%feature("compactdefaultargs");

// Methods set an interpreter error for bad list entries; it must surface.
%exception {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}

%include "query_commands.h"

// Record types.
%constant int PyCatalyx_RT_UNKNOWN = 0;
%constant int PyCatalyx_RT_PictureInfo = 1;
%constant int PyCatalyx_RT_MusicInfo = 2;
%constant int PyCatalyx_RT_VideoInfo = 4;
%constant int PyCatalyx_RT_PlaylistInfo = 8;
%constant int PyCatalyx_RT_MediaThumbnail = 16;
%constant int PyCatalyx_RT_VideoScene = 32;
%constant int PyCatalyx_RT_ChannelInfo = 64;
%constant int PyCatalyx_RT_Schedule = 128;
%constant int PyCatalyx_RT_EPGChannelInfo = 256;
%constant int PyCatalyx_RT_EPGOriChannelMapping = 512;
%constant int PyCatalyx_RT_EPGCusChannelMapping = 1024;
%constant int PyCatalyx_RT_EPGProgram = 2048;
%constant int PyCatalyx_RT_EPGConnectInfo = 4096;
%constant int PyCatalyx_RT_EPGLocalProvider = 8192;
%constant int PyCatalyx_RT_MediaPlayListInfo = 16384;
%constant int PyCatalyx_RT_LinkFileInfo = 32768;
%constant int PyCatalyx_RT_ThumbnailAlbumArt = 65536;
%constant int PyCatalyx_RT_ThumbnailSmall = 131072;
%constant int PyCatalyx_RT_ThumbnailMedium = 262144;
%constant int PyCatalyx_RT_ThumbnailLarge = 524288;
%constant int PyCatalyx_RT_ThumbnailMini = 1048576;

// The script takes bytes where a raw address used to go.
%rename(ScanFolderCallback) PyCatalyx::ScanFolderCallbackFromBytes;
%rename(ServiceCallback) PyCatalyx::ServiceCallbackFromBytes;

// What the scripts see of the object (the C++ class has more).
class PyCatalyx {
 public:
  PyCatalyx();
  ~PyCatalyx();
  int Init(PyObject* callable, int unused);
  int MonitorFolder(const char16_t* folder, int value1 = -1, int value2 = 0);
  int DiscardFolder(const char16_t* folder);
  int GetITunesPlaylistCount();
  int GetITunesMusicCountInPlaylist(int playlist);
  PyObject* GetITunesPlaylistByIndex(int index);
  PyObject* GetMusicInfoByIndex(int playlist, int track);
  PyObject* GetMusicInfoByCount(int playlist, int first, int count);
  int CreateiTunesPlaylist(const char16_t* name, PyObject* names);
  int DeleteiTunesPlaylist(int index);
  int LaunchiTunes();
  int GetiTunesStatus();
  int Insert(PyObject* items, int database = -1);
  PyObject* GetTypeListByQueryCmd(int database, int command, int value1 = -1, int value2 = -1, int value3 = 0,
                                  int value4 = 0, const char16_t* text1 = 0, const char16_t* text2 = 0);
  PyObject* QueryRecordListByIDlist(int command, const char16_t* ids, int database = -1);
  int Update(PyObject* items, int database = -1);
  int Delete(PyObject* items, int database = -1);
  int GetCountByQueryCmd(int database, int command, int value1, int value2, const char16_t* text1 = 0,
                         const char16_t* text2 = 0);
  PyObject* GetIDListByQueryCmd(int database, int command, int value1 = 0, int value2 = -1, int value3 = 0,
                                int value4 = 0, const char16_t* text1 = 0, const char16_t* text2 = 0);
  PyObject* GetPathListByQueryCmd(int database, int command, int value1 = 0, int value2 = -1, int value3 = 0,
                                  int value4 = 0, const char16_t* text1 = 0, const char16_t* text2 = 0);
  PyObject* GetMoreInfoByQueryCmd(int database, int command, const char16_t* path);
  int HasAlbumArt(int database, const char16_t* key);
  PyObject* QueryVideoYearList(int database = -1);
  PyObject* QueryPhotoYearList(int database = -1);
  PyObject* QueryAllPhotoFolders(int database = -1);
  PyObject* QueryAllVideoFolders(int database = -1);
  int QueryMediaFileID(const char16_t* path, int record_type, int database = -1);
  int SetMediaRating(const char16_t* ids, int record_type, int rating, int database = -1);
  int DeleteMediaFiles(const char16_t* ids, int record_type, int database = -1);
  int SetCallback(PyObject* callable);
  int ScanFolderCallbackFromBytes(int callback_type, PyObject* block, int value, PyObject* pointer);
  int ServiceCallbackFromBytes(int service_type, int sub_event, int reserved, PyObject* record);
  PyObject* QueryThumbNailByFilePathEx(const char16_t* path, int database = -1, int size_class = 0, int album_art = 0);
  int ScanInterestItems(PyObject* paths, int count, int value = -1, int option1 = 0, int option2 = 0, int option3 = 1,
                        int option4 = 0, int option5 = 0, int option6 = 1, int option7 = 1, int option8 = 0);
  int CancelInterestItems();
  int ScanFolderEx(const char16_t* folder, int value1, int value2 = 10, int value3 = -1);
  int AbortThreadScanFolderEx(int value1, int value2);
  PyObject* GetAlbumListByQueryCmd(int database, int command, const char16_t* text1, const char16_t* text2);
  PyObject* GetAlbumListByPathlist(int database, PyObject* paths);
  PyObject* GetIDListByPathlist(int database, PyObject* paths);
  PyObject* GetPathListByContext(int context, int index = -1);
  PyObject* GetAlbumArtListByContext(int context, int index = -1);
  int CleanUpContext(int context);
  int PauseScanInterestItems();
  int ResumeScanInterestItems();
  int BeginThread();
  int EndThread();
};

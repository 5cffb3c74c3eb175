// Creators of the maker's navigators and decoders: each makes the filter
// of its catalogue class through the filter factory and gives it its
// start-up settings. A creation failure is passed on and leaves nothing;
// after a successful creation the filter stays in *filter whatever the
// configuration answers, and the configuration's result is returned. None
// adds the filter to a graph.
#pragma once

#include "media/media.h"

class TGraph;

HRESULT ConfigureVideoDecoder(TGraph* graph, IBaseFilter* filter);
HRESULT ConfigureAudioDecoder(TGraph* graph, IBaseFilter* filter);
HRESULT ConfigureAudioEffect(TGraph* graph, IBaseFilter* filter);

HRESULT CreateDvdNavigator(TGraph* graph, IBaseFilter** filter);
HRESULT CreateHdDvdNavigator(TGraph* graph, IBaseFilter** filter);
HRESULT CreateBdRomNavigator(TGraph* graph, IBaseFilter** filter);
HRESULT CreateAvchdNavigator(TGraph* graph, IBaseFilter** filter);
HRESULT CreateBdReNavigator(TGraph* graph, IBaseFilter** filter);
HRESULT CreateVsdDecoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateH264Decoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateVc1Decoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateUniDecoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateAltVideoDecoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateCvdDecoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateAudioDecoder(TGraph* graph, IBaseFilter** filter);
HRESULT CreateAudioEffect(TGraph* graph, IBaseFilter** filter);
HRESULT CreateGlintorFilter(TGraph* graph, IBaseFilter** filter);

using FilterCreator = HRESULT (*)(TGraph*, IBaseFilter**);
// The creator that belongs to a class for the instance cache's lookups
// (graph searches of the base object), or null.
FilterCreator CacheCreatorFor(REFCLSID clsid);
// The creator graph insertion makes the class with, or null.
FilterCreator InsertCreatorFor(REFCLSID clsid);

// Small filter and pin queries.
HRESULT SupportsInterface(IUnknown* object, REFIID iid);
bool HasRendererInterface(IUnknown* object);
bool IsVideoRendererFilter(IUnknown* object);
int PinOffersMajorType(IPin* pin, REFGUID majorType);
int PinOffersSubtype(IPin* pin, REFGUID subtype);
bool PinConnectionExists(IPin* pin);

// The maker's private filter interfaces that graph construction calls.
// Methods are declared at their table index (QueryInterface, AddRef and
// Release are 0 to 2); methods the engine never calls keep placeholder
// names (answering E_NOTIMPL) so that the used ones sit at their index.
#pragma once

#include <cstdint>

#include "media/media.h"


// {E972830F-9A57-49D4-90A0-D3D289C71CF2}: decoder request / navigator control
struct IDecoderRequest : IUnknown {
  // Calls go through the table by position, so the number of placeholders matters and their names
  // do not. Fifteen of them, 3 to 17, put Request at 18; adding or dropping one would send the
  // call to a different method.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  // Pure, unlike the placeholders, so a class that implements the interface has to supply this one
  // and may leave the others alone. INavigatorRequest and IHdDvdNavigator declare the same
  // parameters at indexes 13 and 24, so a pointer to one cannot stand in for another.
  virtual HRESULT Request(uint32_t id, void* data, uint32_t size, void* data2, uint32_t size2, uint32_t* returned) = 0;
};

// {F4A7B79D-4473-4C4F-8F26-E240BFEDB72A}
struct IDecoderSettingsRoot : IUnknown {
  // Twenty-six placeholders, 3 to 28. They take no arguments, so one that comes into use must be
  // replaced where it stands, with its real signature, not appended at the end.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  virtual HRESULT Method18() { return E_NOTIMPL; }
  virtual HRESULT Method19() { return E_NOTIMPL; }
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  virtual HRESULT Method24() { return E_NOTIMPL; }
  virtual HRESULT Method25() { return E_NOTIMPL; }
  virtual HRESULT Method26() { return E_NOTIMPL; }
  virtual HRESULT Method27() { return E_NOTIMPL; }
  virtual HRESULT Method28() { return E_NOTIMPL; }
  // Index 29, which is byte offset 232 in a table of 8-byte pointers. The same method sits at
  // another index in the other interfaces that have it, so the pointer must come from a
  // QueryInterface for this very interface. The text is narrow, not UTF-16.
  virtual HRESULT SetSettingsRoot(const char* root) = 0;
};

// {66AA0EC6-10E5-494C-AE9B-5541264CE597}
struct IAudioDecoderControl : IUnknown {
  // A single placeholder, since the next index is already in use.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  // Index 4. The word goes in by value and there is no output parameter, so the HRESULT is all
  // that comes back.
  virtual HRESULT Query4(uint32_t word) = 0;
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  // Index 7, after placeholders 5 and 6. It has the same signature as Query4, so the compiler
  // would not notice if the two were swapped; just the order here keeps them apart.
  virtual HRESULT SetModeWord(uint32_t word) = 0;
  // Thirty-six placeholders, 8 to 43, lead up to SetSettingsRoot.
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  virtual HRESULT Method18() { return E_NOTIMPL; }
  virtual HRESULT Method19() { return E_NOTIMPL; }
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  virtual HRESULT Method24() { return E_NOTIMPL; }
  virtual HRESULT Method25() { return E_NOTIMPL; }
  virtual HRESULT Method26() { return E_NOTIMPL; }
  virtual HRESULT Method27() { return E_NOTIMPL; }
  virtual HRESULT Method28() { return E_NOTIMPL; }
  virtual HRESULT Method29() { return E_NOTIMPL; }
  virtual HRESULT Method30() { return E_NOTIMPL; }
  virtual HRESULT Method31() { return E_NOTIMPL; }
  virtual HRESULT Method32() { return E_NOTIMPL; }
  virtual HRESULT Method33() { return E_NOTIMPL; }
  virtual HRESULT Method34() { return E_NOTIMPL; }
  virtual HRESULT Method35() { return E_NOTIMPL; }
  virtual HRESULT Method36() { return E_NOTIMPL; }
  virtual HRESULT Method37() { return E_NOTIMPL; }
  virtual HRESULT Method38() { return E_NOTIMPL; }
  virtual HRESULT Method39() { return E_NOTIMPL; }
  virtual HRESULT Method40() { return E_NOTIMPL; }
  virtual HRESULT Method41() { return E_NOTIMPL; }
  virtual HRESULT Method42() { return E_NOTIMPL; }
  virtual HRESULT Method43() { return E_NOTIMPL; }
  // Index 44, the highest position at which SetSettingsRoot is declared in these interfaces.
  virtual HRESULT SetSettingsRoot(const char* root) = 0;
};

// {0FD3847A-D1ED-4233-A927-C6E5227A33FB}
struct IAudioEffectControl : IUnknown {
  // Twenty-three placeholders, 3 to 25.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  virtual HRESULT Method18() { return E_NOTIMPL; }
  virtual HRESULT Method19() { return E_NOTIMPL; }
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  virtual HRESULT Method24() { return E_NOTIMPL; }
  virtual HRESULT Method25() { return E_NOTIMPL; }
  // Index 26, three lower than in IDecoderSettingsRoot: a call through the wrong one of the two
  // types would compile and land on another method.
  virtual HRESULT SetSettingsRoot(const char* root) = 0;
};

// {0B865B8A-ABCA-4CC0-B714-E26C5E28071B}
struct INavigatorRequest : IUnknown {
  // Nine placeholders, 3 to 11, before two methods that follow each other directly.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  // Index 12.
  virtual HRESULT SetSettingsRoot(const char* root) = 0;
  // Index 13, right behind SetSettingsRoot. Both sizes are 32-bit, so a size_t has to be narrowed
  // by the caller, and each size belongs to the pointer in front of it.
  virtual HRESULT Request(uint32_t id, void* data, uint32_t size, void* data2, uint32_t size2, uint32_t* returned) = 0;
};

// {CF171977-8388-4F1B-85F6-742C0E04C4A5}
struct IHdDvdNavigator : IUnknown {
  // Thirteen placeholders, 3 to 15; the four methods after them fill 16 to 19 without a gap.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  // Index 16.
  virtual HRESULT SetSettingsRoot(const char* root) = 0;
  // Index 17. Takes UTF-16 text, while SetSettingsRoot just above takes narrow text.
  virtual HRESULT SetNavigatorText(const char16_t* text) = 0;
  // Index 18. The results come back through the pointer, but the signature does not carry a count
  // of words, so the caller has to know how much room to provide.
  virtual HRESULT Query18(int32_t* words) = 0;
  // Index 19. The same method is at 5 in ISourcePlayer and at 4 in IBdReNavigator.
  virtual HRESULT SetExtension(IUnknown* extension) = 0;
  // Four placeholders, 20 to 23, between SetExtension and Request.
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  // Index 24, with the parameter list of IDecoderRequest and INavigatorRequest.
  virtual HRESULT Request(uint32_t id, void* data, uint32_t size, void* data2, uint32_t size2, uint32_t* returned) = 0;
};

// {BEE8197C-D04A-4497-B5A6-DA697705CCD1}
struct ISourcePlayer : IUnknown {
  // Two placeholders, 3 and 4.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  // Index 5. Takes a plain IUnknown, so an object of any COM interface can be passed without a
  // cast to a private type.
  virtual HRESULT SetExtension(IUnknown* extension) = 0;
  // Thirty-five placeholders, 6 to 40.
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  virtual HRESULT Method18() { return E_NOTIMPL; }
  virtual HRESULT Method19() { return E_NOTIMPL; }
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  virtual HRESULT Method24() { return E_NOTIMPL; }
  virtual HRESULT Method25() { return E_NOTIMPL; }
  virtual HRESULT Method26() { return E_NOTIMPL; }
  virtual HRESULT Method27() { return E_NOTIMPL; }
  virtual HRESULT Method28() { return E_NOTIMPL; }
  virtual HRESULT Method29() { return E_NOTIMPL; }
  virtual HRESULT Method30() { return E_NOTIMPL; }
  virtual HRESULT Method31() { return E_NOTIMPL; }
  virtual HRESULT Method32() { return E_NOTIMPL; }
  virtual HRESULT Method33() { return E_NOTIMPL; }
  virtual HRESULT Method34() { return E_NOTIMPL; }
  virtual HRESULT Method35() { return E_NOTIMPL; }
  virtual HRESULT Method36() { return E_NOTIMPL; }
  virtual HRESULT Method37() { return E_NOTIMPL; }
  virtual HRESULT Method38() { return E_NOTIMPL; }
  virtual HRESULT Method39() { return E_NOTIMPL; }
  virtual HRESULT Method40() { return E_NOTIMPL; }
  // Index 41, as the number in the name says; the value is signed, unlike the ids that Set takes.
  virtual HRESULT Op41(int32_t value) = 0;
  // Fourteen placeholders, 42 to 55.
  virtual HRESULT Method42() { return E_NOTIMPL; }
  virtual HRESULT Method43() { return E_NOTIMPL; }
  virtual HRESULT Method44() { return E_NOTIMPL; }
  virtual HRESULT Method45() { return E_NOTIMPL; }
  virtual HRESULT Method46() { return E_NOTIMPL; }
  virtual HRESULT Method47() { return E_NOTIMPL; }
  virtual HRESULT Method48() { return E_NOTIMPL; }
  virtual HRESULT Method49() { return E_NOTIMPL; }
  virtual HRESULT Method50() { return E_NOTIMPL; }
  virtual HRESULT Method51() { return E_NOTIMPL; }
  virtual HRESULT Method52() { return E_NOTIMPL; }
  virtual HRESULT Method53() { return E_NOTIMPL; }
  virtual HRESULT Method54() { return E_NOTIMPL; }
  virtual HRESULT Method55() { return E_NOTIMPL; }
  // Index 56, or byte offset 448 with 8-byte pointers. Both values are pointer-sized, so they can
  // hold an integer or an address; declaring them as 32-bit would cut an address short in a 64-bit
  // process.
  virtual HRESULT Set(uint32_t id, uintptr_t value, uintptr_t second) = 0;
};

// {0B84BDD6-9C55-43ED-BBAB-75D5C6008687}
struct IBdReNavigator : IUnknown {
  // One placeholder, so SetExtension comes at 4, one earlier than in ISourcePlayer.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT SetExtension(IUnknown* extension) = 0;
  // Twenty-six placeholders, 5 to 30.
  virtual HRESULT Method5() { return E_NOTIMPL; }
  virtual HRESULT Method6() { return E_NOTIMPL; }
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  virtual HRESULT Method9() { return E_NOTIMPL; }
  virtual HRESULT Method10() { return E_NOTIMPL; }
  virtual HRESULT Method11() { return E_NOTIMPL; }
  virtual HRESULT Method12() { return E_NOTIMPL; }
  virtual HRESULT Method13() { return E_NOTIMPL; }
  virtual HRESULT Method14() { return E_NOTIMPL; }
  virtual HRESULT Method15() { return E_NOTIMPL; }
  virtual HRESULT Method16() { return E_NOTIMPL; }
  virtual HRESULT Method17() { return E_NOTIMPL; }
  virtual HRESULT Method18() { return E_NOTIMPL; }
  virtual HRESULT Method19() { return E_NOTIMPL; }
  virtual HRESULT Method20() { return E_NOTIMPL; }
  virtual HRESULT Method21() { return E_NOTIMPL; }
  virtual HRESULT Method22() { return E_NOTIMPL; }
  virtual HRESULT Method23() { return E_NOTIMPL; }
  virtual HRESULT Method24() { return E_NOTIMPL; }
  virtual HRESULT Method25() { return E_NOTIMPL; }
  virtual HRESULT Method26() { return E_NOTIMPL; }
  virtual HRESULT Method27() { return E_NOTIMPL; }
  virtual HRESULT Method28() { return E_NOTIMPL; }
  virtual HRESULT Method29() { return E_NOTIMPL; }
  virtual HRESULT Method30() { return E_NOTIMPL; }
  // Index 31, with the signature that ISourcePlayer has at 56. Code that serves both needs a
  // separate call through each type.
  virtual HRESULT Set(uint32_t id, uintptr_t value, uintptr_t second) = 0;
};

// {B516372B-ED15-4505-872C-6B62FB500CCC}
struct IUniDecoderFormats : IUnknown {
  // Index 3, directly after Release. Each of the three switches carries its table index in its
  // name, which makes the order easy to check: 3, then 6, then 9, with two placeholders in each
  // gap.
  virtual HRESULT SetFormat3(int32_t on) = 0;
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  // Index 6, the same position and signature as SetFormat6 in IUniDecoderFormats2, though the two
  // belong to different interface ids.
  virtual HRESULT SetFormat6(int32_t on) = 0;
  virtual HRESULT Method7() { return E_NOTIMPL; }
  virtual HRESULT Method8() { return E_NOTIMPL; }
  // Index 9, the end of the declared part. Methods beyond the last one used need no placeholder,
  // because nothing after them has to be kept in position.
  virtual HRESULT SetFormat9(int32_t on) = 0;
};

// {18E2E93D-F4F7-4085-A14A-016988389C39}
struct IUniDecoderFormats2 : IUnknown {
  // Three placeholders, 3 to 5. In IUniDecoderFormats index 3 is a real switch, so the two types
  // are not interchangeable even though they agree on index 6.
  virtual HRESULT Method3() { return E_NOTIMPL; }
  virtual HRESULT Method4() { return E_NOTIMPL; }
  virtual HRESULT Method5() { return E_NOTIMPL; }
  // Index 6, the one method of this interface that an implementing class must supply.
  virtual HRESULT SetFormat6(int32_t on) = 0;
};

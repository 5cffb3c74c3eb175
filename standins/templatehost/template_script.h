// The template host stand-in's script form, an XML text of its own:
//
//   <TemplateScript>
//     <Item type="2" start="0" end="1" option="0">
//       <Picture file="title.png">hex of the 544-byte picture record</Picture>
//       <Placement>hex</Placement> <Corners>hex</Corners> <Setting>hex</Setting>
//       <Attribute1>hex</Attribute1> <Attribute2>hex</Attribute2>
//       <Info>hex</Info> <PictureAttribute>hex</PictureAttribute>
//       <Key key="500">hex of a placement</Key> ...
//     </Item>
//     <Item type="1" ...>
//       <Text>the text, CR and LF as character references</Text>
//       <Frame>hex</Frame> <Font>hex</Font> <TextAttribute1>hex</TextAttribute1>
//       <TextAttribute2>hex</TextAttribute2> <Attribute1>hex</Attribute1>
//       <Attribute2>hex</Attribute2> <TextKey key="0">hex</TextKey> ...
//     </Item>
//   </TemplateScript>
//
// Records are kept byte for byte (hex, two digits a byte); a Picture
// without a record names its file by its file attribute alone (cut to 259
// characters; with a record the attribute is for people only). Every
// element but Item is optional. A text that is not this form (not XML,
// another root, an unknown item type, a record of the wrong size) does not
// read at all.
#pragma once

#include <string>
#include <vector>

#include "template_host.h"

namespace zur {

// Reads a script into items; false (items untouched) when it does not read.
bool ReadTemplateScript(const std::u16string& script, std::vector<HostItem>* items);
// Writes items as a script.
std::u16string WriteTemplateScript(const std::vector<HostItem>& items);

}  // namespace zur

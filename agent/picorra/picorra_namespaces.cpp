// The namespace table of the generated client: the gSOAP library looks it
// up by name.
#include "PicorraCoreBinding.nsmap"

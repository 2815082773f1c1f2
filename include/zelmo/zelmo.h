/* Zelmo: mathematical-programming solver library, public C interface.
 *
 * Every exported function exists in up to three index widths: ZLM* (32-bit
 * indices and counts), ZLMS* (32-bit indices and nonzero counts, 64-bit store
 * sizes and returned counters) and ZLML* (64-bit nonzero counts and begin
 * arrays). Functions return an int status (0 on success, an error code from
 * the ZLMERR_* family otherwise) unless their comment says otherwise.
 */
#ifndef ZELMO_ZELMO_H
#define ZELMO_ZELMO_H

#if defined(__GNUC__)
#define ZLMAPI __attribute__((visibility("default")))
#else
#define ZLMAPI
#endif

#include "zelmo/zelmo_types.h"
#include "zelmo/zelmo_constants.h"
#include "zelmo/zelmo_params.h"
#include "zelmo/zelmo_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Character classes of the 7-bit codes as the library's name handling
 * sees them: nonzero when the code is of the class. */
ZLMAPI extern const int ZLMisprintlookup[128];
ZLMAPI extern const int ZLMisspacelookup[128];
ZLMAPI extern const int ZLMisdigitlookup[128];
ZLMAPI extern const int ZLMislowerlookup[128];
ZLMAPI extern const int ZLMisupperlookup[128];
/* The lower-case and upper-case code of each 7-bit code. */
ZLMAPI extern const int ZLMtolowerlookup[128];
ZLMAPI extern const int ZLMtoupperlookup[128];

#ifdef __cplusplus
}
#endif

#endif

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

#endif

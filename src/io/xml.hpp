// XML reading over a stream with expat: encoding sniffing, handler routing,
// attribute helpers with $(VAR) expansion.
#pragma once

#include <cstdint>

#include "io/io.hpp"

namespace zelmo {

struct xml_context;

using xml_start_fn = int (*)(xml_context* ctx, void* user, const char* name, const char** attrs);
using xml_end_fn = int (*)(xml_context* ctx, void* user, const char* name);
using xml_chars_fn = int (*)(xml_context* ctx, void* user, const char* text, int len);
using xml_error_fn = int (*)(std::int64_t line, int code, const char* message, void* data);

// The client's handlers. A handler that returns nonzero stops the parse and
// its value becomes the result. The start handler sees element names with a
// leading "zelmo:" removed; the end handler sees them as written.
struct xml_handlers {
    void* user;
    xml_start_fn start;
    xml_end_fn end;
    xml_chars_fn chars;
    xml_error_fn error;
    void* error_data;
};

// Name table entry for xml_tag_lookup; the table ends with a NULL name
// whose code answers unknown names.
struct xml_tag {
    const char* name;
    int code;
};

// Parses the document in the stream, which must be opened without an
// encoding ("no_encoding"): the encoding is found from the first bytes and
// the XML declaration. 0, a handler's status, 1425 (or the error handler's
// result), 1426 for a file under 4 bytes, 1001, 1003.
int xml_parse(mem_allocator* a, zlmenv* env, io_stream* s, xml_handlers* h);
std::int64_t xml_current_line(xml_context* ctx);
int xml_tag_lookup(const char* name, const xml_tag* table);
const char* xml_attr_get(const char* name, const char* dflt, const char** attrs);
int xml_attr_long(mem_allocator* a, const char* text, int base, int expand, int* valid,
                  std::int64_t* value);
int xml_attr_double(mem_allocator* a, const char* text, int expand, int* valid, double* value);
// New expanded copy owned by the caller (free with mem_free), NULL when
// memory runs out.
char* xml_attr_text(mem_allocator* a, const char* text, int is_name);
char* xml_trim(char* text);

}  // namespace zelmo

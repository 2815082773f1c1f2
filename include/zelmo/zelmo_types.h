/*
 * Public C types of the Zelmo callable library: integer types of the three
 * index widths, opaque handles, the records a caller may build (I/O device,
 * serializer, deserializer, asynchronous MIP progress) and the prototypes of
 * every function the library calls back.
 *
 * This header holds types only. The function declarations are generated into
 * zelmo/zelmo_api.h and the named constants live in their own header.
 * It compiles as C99 and as C++.
 */
#ifndef ZELMO_ZELMO_TYPES_H
#define ZELMO_ZELMO_TYPES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Integer types                                                             */
/* ------------------------------------------------------------------------ */

/* Indices and dimensions (rows, columns, begin and end of ranges). */
typedef int ZLMDIM;
/* 64-bit counts: nonzero counts and begin arrays of the large width, node
 * and iteration counters of the small and large widths. */
typedef long long ZLMCNT;
/* 64-bit sizes: character-store sizes and surpluses of the name getters in
 * the small and large widths. */
typedef long long ZLMSIZE;

/* Value types of the serializer and deserializer wire format (1, 2, 4 and 8
 * bytes, two's complement). */
typedef int8_t ZLMBYTE;
typedef int16_t ZLMSHORT;
typedef int32_t ZLMINT;
typedef long long ZLMLONG;
typedef unsigned long long ZLMULONG;

/* ------------------------------------------------------------------------ */
/* Opaque handles                                                            */
/* ------------------------------------------------------------------------ */

/* Environment. The "C" form is used by calls that do not change it. */
struct zlmenv;
typedef struct zlmenv *ZLMENVptr;
typedef struct zlmenv const *ZLMCENVptr;

/* Problem object. */
struct zlmlp;
typedef struct zlmlp *ZLMLPptr;
typedef struct zlmlp const *ZLMCLPptr;

/* Network problem object. */
struct zlmnet;
typedef struct zlmnet *ZLMNETptr;
typedef struct zlmnet const *ZLMCNETptr;

/* Message channel (results, warning, error, log, or a caller's own). */
struct zlmchannel;
typedef struct zlmchannel *ZLMCHANNELptr;

/* ------------------------------------------------------------------------ */
/* I/O device                                                                */
/* ------------------------------------------------------------------------ */

/*
 * A device is exactly these nine operations, in this order; each receives
 * the device itself as its last argument. A caller may build its own device
 * (or place one at the start of a larger record and recover its data from the
 * pointer the operations receive); the library's own devices keep their
 * private fields behind the nine members. Devices opened for reading have no
 * putc, puts and write; devices opened for writing have no read.
 */
struct zlmiodevice {
    /* Nonzero when all input has been consumed. */
    int (*zlmiodev_eof)(struct zlmiodevice *dev);
    /* Nonzero when the device is in an error state. */
    int (*zlmiodev_error)(struct zlmiodevice *dev);
    /* Back to the start of the data; 0 on success. */
    int (*zlmiodev_rewind)(struct zlmiodevice *dev);
    /* Pushes buffered output on; 0 on success. */
    int (*zlmiodev_flush)(struct zlmiodevice *dev);
    /* Ends the use of the underlying resource; 0 on success. */
    int (*zlmiodev_close)(struct zlmiodevice *dev);
    /* Writes one byte; -1 on failure. */
    int (*zlmiodev_putc)(int c, struct zlmiodevice *dev);
    /* Writes a text without its terminator; -1 on failure. */
    int (*zlmiodev_puts)(char const *text, struct zlmiodevice *dev);
    /* Reads up to length bytes; returns the number read. */
    size_t (*zlmiodev_read)(void *buffer, size_t length, struct zlmiodevice *dev);
    /* Writes length bytes; returns the number written. */
    size_t (*zlmiodev_write)(void const *data, size_t length, struct zlmiodevice *dev);
};
typedef struct zlmiodevice zlmiodevice;
typedef struct zlmiodevice ZLMIODEVICE;

/* ------------------------------------------------------------------------ */
/* Serializer and deserializer                                               */
/* ------------------------------------------------------------------------ */

struct zlmserializer;
struct zlmdeserializer;
typedef struct zlmserializer *ZLMSERIALIZERptr;
typedef struct zlmdeserializer *ZLMDESERIALIZERptr;

/*
 * Writes typed values into one byte buffer in a fixed big-endian layout
 * without tags or counts. The library's serializers keep their buffer behind
 * the twelve operations. Every operation returns 0 or an error code.
 */
struct zlmserializer {
    int (*addbyte)(ZLMSERIALIZERptr ser, ZLMBYTE value);
    int (*addshort)(ZLMSERIALIZERptr ser, ZLMSHORT value);
    int (*addint)(ZLMSERIALIZERptr ser, ZLMINT value);
    int (*addlong)(ZLMSERIALIZERptr ser, ZLMLONG value);
    int (*addfloat)(ZLMSERIALIZERptr ser, float value);
    int (*adddouble)(ZLMSERIALIZERptr ser, double value);
    int (*addbytes)(ZLMSERIALIZERptr ser, ZLMLONG cnt, ZLMBYTE const *values);
    int (*addshorts)(ZLMSERIALIZERptr ser, ZLMLONG cnt, ZLMSHORT const *values);
    int (*addints)(ZLMSERIALIZERptr ser, ZLMLONG cnt, ZLMINT const *values);
    int (*addlongs)(ZLMSERIALIZERptr ser, ZLMLONG cnt, ZLMLONG const *values);
    int (*addfloats)(ZLMSERIALIZERptr ser, ZLMLONG cnt, float const *values);
    int (*adddoubles)(ZLMSERIALIZERptr ser, ZLMLONG cnt, double const *values);
};
typedef struct zlmserializer zlmserializer;

/* Reads back what a serializer wrote, value by value, from a caller's buffer. */
struct zlmdeserializer {
    int (*getbyte)(ZLMDESERIALIZERptr deser, ZLMBYTE *value_p);
    int (*getshort)(ZLMDESERIALIZERptr deser, ZLMSHORT *value_p);
    int (*getint)(ZLMDESERIALIZERptr deser, ZLMINT *value_p);
    int (*getlong)(ZLMDESERIALIZERptr deser, ZLMLONG *value_p);
    int (*getfloat)(ZLMDESERIALIZERptr deser, float *value_p);
    int (*getdouble)(ZLMDESERIALIZERptr deser, double *value_p);
    int (*getbytes)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, ZLMBYTE *values);
    int (*getshorts)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, ZLMSHORT *values);
    int (*getints)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, ZLMINT *values);
    int (*getlongs)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, ZLMLONG *values);
    int (*getfloats)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, float *values);
    int (*getdoubles)(ZLMDESERIALIZERptr deser, ZLMLONG cnt, double *values);
};
typedef struct zlmdeserializer zlmdeserializer;

/* ------------------------------------------------------------------------ */
/* Asynchronous MIP progress (filled by ZLMEgetasyncmipprogress)            */
/* ------------------------------------------------------------------------ */

/*
 * Objective values are in the search's minimization sense. The caller sets
 * x (room for xspace values); the library writes every other field except
 * the reserved one.
 */
typedef struct mip_async_progress {
    ZLMLONG nodes;          /* nodes processed */
    int status;             /* end status of the search, -1 while it runs */
    int root_ticks_raw;     /* root processing ticks, raw clock units (low 32 bits) */
    double root_seconds;    /* wall-clock seconds of the root processing */
    ZLMLONG nodes_left;     /* open nodes, 0 once the search has finished */
    double incumbent_obj;   /* objective of the incumbent, 1e75 without one */
    double best_bound;      /* best bound of the search, -1e75 without one */
    double reserved;        /* not written */
    ZLMLONG x_count;        /* values written into x */
    double *x;              /* set by the caller: incumbent values go here */
} mip_async_progress;

/* ------------------------------------------------------------------------ */
/* Functions the library calls back                                          */
/* ------------------------------------------------------------------------ */

/*
 * Basic callback: LP, network, tuning, MIP and informational callbacks. cbdata
 * is the library's callback data (pass it to the query functions), wherefrom
 * says where the call comes from, cbhandle is the caller's handle. A nonzero
 * result asks the optimizer to stop.
 */
typedef int(ZLMX_CALLBACK)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle);

/* Branch and branch-without-solution callbacks: the children the search
 * plans (bounds of child k are entries nodebeg[k] .. nodebeg[k+1]-1). */
typedef int(ZLMX_CALLBACK_BRANCH)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int brtype, ZLMDIM sos, int nodecnt, ZLMDIM bdcnt,
                                  ZLMDIM const *nodebeg, ZLMDIM const *indices, char const *lu,
                                  double const *bd, double const *nodeest, int *useraction_p);

/* Lazy-constraint and user-cut callbacks. */
typedef int(ZLMX_CALLBACK_CUT)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                               int *useraction_p);

/* Solve callback. */
typedef int(ZLMX_CALLBACK_SOLVE)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                 int *useraction_p);

/* Node callback of the small and large widths: the caller picks the node. */
typedef int(ZLMX_CALLBACK_NODE)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                ZLMCNT *nodeindex_p, int *useraction_p);

/* Node callback of the 32-bit width. */
typedef int(ZLMX_CALLBACK_NODE32)(ZLMCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int *nodeindex_p, int *useraction_p);

/* Heuristic callback: may replace objval and x with a better solution. */
typedef int(ZLMX_CALLBACK_HEURISTIC)(ZLMCENVptr env, void *cbdata, int wherefrom,
                                     void *cbhandle, double *objval_p, double *x,
                                     int *checkfeas_p, int *useraction_p);

/* Incumbent callback: may reject a new incumbent. */
typedef int(ZLMX_CALLBACK_INCUMBENT)(ZLMCENVptr env, void *cbdata, int wherefrom,
                                     void *cbhandle, double objval, double *x, int *isfeas_p,
                                     int *useraction_p);

/* Delete-node callback of the small and large widths: a node with a user
 * handle is being freed. */
typedef void(ZLMX_CALLBACK_DELETENODE)(ZLMCENVptr env, int wherefrom, void *cbhandle,
                                       ZLMCNT seqnum, void *handle);

/* Delete-node callback of the 32-bit width. */
typedef void(ZLMX_CALLBACK_DELETENODE32)(ZLMCENVptr env, int wherefrom, void *cbhandle,
                                         int seqnum, void *handle);

/* Destination function of a message channel: receives every text written
 * to the channel. */
typedef void(ZLMX_CALLBACK_MSG)(void *handle, char const *msg);

/* Profiling callback: called with events 0 and 1 around a MIP solve and 2 and
 * 3 around an LP or network solve. */
typedef int(ZLMX_CALLBACK_PROF)(ZLMCENVptr env, int event, void *cbhandle);

/* Terminate function: polled by the termination check; nonzero stops the
 * running optimization as aborted by the user. */
typedef int(ZLMX_CALLBACK_TERMINATE)(ZLMCENVptr env, void *handle);

/* Pause callback: polled by the termination check on the master thread with
 * the problem being solved and the raw tick count; nonzero stops. */
typedef int(ZLMX_CALLBACK_PAUSE)(ZLMCENVptr env, ZLMLPptr *lp_p, ZLMLONG ticks, void *handle);

/* One finding of the model analysis run before and after a solve when data
 * checking asks for assistance: its warning code and a code-specific record. */
typedef struct zlmdatawarning {
    int code;
    void const *data;
} zlmdatawarning;

/* Model-analysis callback: receives each finding. */
typedef int(ZLMX_CALLBACK_MODELASST)(ZLMCENVptr env, zlmdatawarning const *warning,
                                     void *handle);

#ifdef __cplusplus
}
#endif

#endif /* ZELMO_ZELMO_TYPES_H */

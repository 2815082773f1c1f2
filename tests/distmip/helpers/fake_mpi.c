/* A stand-in MPI library for the binding's tests: every function the
 * binding resolves, symbols of each reference form, and a constructor. It talks
 * to no one; each call is counted so that a test can see what reached it. */
#include <stdint.h>
#include <string.h>

int fake_int32 = 42;
int64_t fake_int64 = INT64_C(0x123456789);
int fake_calls = 0;
int fake_last_count = -1;
int fake_last_type = 0;
int64_t fake_requests_seen[8];

int fake_answer(void) { return 7; }

#define FAKE(name, params) \
    int name params { ++fake_calls; return 0; }

int MPI_Init_thread(int* argc, char*** argv, int required, int* provided) {
    (void)argc; (void)argv;
    *provided = required;
    return 0;
}
int MPI_Initialized(int* flag) { *flag = 1; return 0; }
int MPI_Query_thread(int* provided) { *provided = 2; return 0; }
FAKE(MPI_Finalize, (void))
FAKE(MPI_Abort, (int comm, int code))
int fake_sends = 0;
int fake_last_dest = -1;
int fake_last_tag = -1;
int fake_last_value = 0;
int MPI_Send(const void* buf, int count, int type, int dest, int tag, int comm) {
    (void)comm;
    ++fake_sends;
    fake_last_count = count;
    fake_last_type = type;
    fake_last_dest = dest;
    fake_last_tag = tag;
    if (count > 0) memcpy(&fake_last_value, buf, sizeof(int));
    return 0;
}
FAKE(MPI_Recv, (void* b, int c, int t, int s, int tag, int comm, void* st))
FAKE(MPI_Bcast, (void* b, int c, int t, int r, int comm))
int MPI_Comm_size(int comm, int* size) { (void)comm; *size = 4; return 0; }
int MPI_Comm_rank(int comm, int* rank) { (void)comm; *rank = 2; return 0; }
FAKE(MPI_Comm_free, (int* c))
FAKE(MPI_Group_free, (int* g))
FAKE(MPI_Cancel, (int* r))
FAKE(MPI_Request_get_status, (int r, int* f, void* s))
FAKE(MPI_Request_free, (int* r))
FAKE(MPI_Get_count, (const void* s, int t, int* c))
/* Integer handles: the requests arrive as 32-bit values; each is seen and
 * then replaced by its index, so the test can check the copy back. */
int MPI_Waitany(int count, int32_t* requests, int* index, void* status) {
    (void)status;
    for (int i = 0; i < count && i < 8; ++i) {
        fake_requests_seen[i] = requests[i];
        requests[i] = i;
    }
    *index = count - 1;
    return 0;
}
FAKE(MPI_Comm_group, (int c, int* g))
FAKE(MPI_Group_incl, (int g, int n, const int* r, int* o))
FAKE(MPI_Comm_create, (int c, int g, int* o))
FAKE(MPI_Irecv, (void* b, int c, int t, int s, int tag, int comm, int* r))
FAKE(MPI_Iprobe, (int s, int tag, int comm, int* f, void* st))
FAKE(MPI_Testany, (int c, int32_t* r, int* i, int* f, void* s))
FAKE(MPI_Test_cancelled, (const void* s, int* f))
FAKE(MPI_Wait, (int* r, void* s))
FAKE(MPI_Isend, (const void* b, int c, int t, int d, int tag, int comm, int* r))
int MPI_Get_processor_name(char* name, int* len) {
    strcpy(name, "fake");
    *len = 4;
    return 0;
}

/* A marker that only this library exports, standing in for MPICH's probe
 * symbol so that the probe can be shown to pick the integer flavour. */
int MPIR_Err_create_code(void) { return 0; }

/* A constructor of the "-mpictor=" form: it keeps nothing of the library
 * list and answers a status the test chooses through its argument count. */
int fake_ctor_calls = 0;
int fake_ctor_argc = -1;
int fake_ctor(int library_count, void** libraries, int* argc, char** argv, void** out) {
    (void)library_count; (void)libraries; (void)argv;
    ++fake_ctor_calls;
    fake_ctor_argc = *argc;
    *out = 0;
    return -2;
}

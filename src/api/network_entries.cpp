// Network entry points: the object's life, its names and its edits.
#include <cstring>

#include "api/names_in.hpp"
#include "api/network_open.hpp"
#include "api/surplus_out.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

// A list of names with a positive count: the array and every name in it
// must be there.
bool names_given(std::int64_t count, char* const* names) {
    // An empty or negative count passes before the array is looked at, so a null array is accepted
    // with a count of 0. With a positive count, one null entry anywhere refuses the whole list.
    if (count <= 0) return true;
    if (names == nullptr) return false;
    for (std::int64_t k = 0; k < count; ++k)
        if (names[k] == nullptr) return false;
    return true;
}

// ---------------------------------------------------------------- object and names

ZLMNETptr create_prob(ZLMCENVptr handle, int* status_p, const char* name) {
    // The name is optional: a null one skips the conversion and net_create receives a null iname.
    // The steps are chained on st, so after a failure the later ones are skipped and net stays
    // null unless net_create was reached.
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, nullptr);
    const char* iname = nullptr;
    char* owner = nullptr;
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    zlmnet* net = nullptr;
    if (st == 0) net = net_create(env, &st, iname);
    // Released only after net_create has returned, because iname may rest on the memory that owner
    // holds. No path returns before this line, so a failed check or creation frees it as well.
    mem_free_env(env, &owner);
    st = api_finish(env, st);
    // The status goes out through status_p only when the caller gave one; otherwise the returned
    // pointer is the caller's sole sign of the outcome.
    if (status_p != nullptr) *status_p = st;
    return reinterpret_cast<ZLMNETptr>(net);
}

// Returns its status directly, without the api_finish that the other entries end with. The
// caller's variable is set to null whether or not a live network was found behind it, so the old
// handle does not survive there after a return of 0.
int free_prob(ZLMCENVptr handle, ZLMNETptr* net_p) {
    zlmenv* env = api_env(handle);
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    if (net_p == nullptr) return ZLMERR_NULL_POINTER;
    // Only a live network is freed; anything else behind the pointer is left
    // alone, unread.
    if (net_is_live(env, *net_p)) {
        // net_free works on a local copy of the pointer, so the caller's variable, which has
        // another type, is cleared separately below.
        zlmnet* net = api_as_net(*net_p);
        net_free(env, &net);
    }
    *net_p = nullptr;
    return 0;
}

// Replaces the content of an open network in one go. All tests and both name conversions come
// before net_copy_net, so a failure in any of them leaves the network as it was. The tail and head
// arrays must be given even when narcs is 0, whereas the name arrays may be null.
int copy_net(ZLMCENVptr handle, ZLMNETptr net, int objsen, int nnodes, const double* supply,
             char** nnames, int narcs, const int* tail, const int* head, const double* lb,
             const double* ub, const double* obj, char** anames) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && (nnodes < 0 || narcs < 0)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (tail == nullptr || head == nullptr)) st = ZLMERR_NULL_POINTER;
    // Tested before the network is emptied, so that a refused copy changes
    // nothing.
    if (st == 0) st = net_check_node_refs(env, narcs, tail, head);
    // Both holders are declared before the first conversion, so their destructors run on return
    // whatever happened. If the node names convert and the arc names fail, the node names are
    // still freed. A holder that converted nothing yields a null pointer from get, which is how
    // net_copy_net sees names that were not given.
    names_in nodes{env}, arcs{env};
    if (st == 0) st = nodes.convert(nnames, nnodes);
    if (st == 0) st = arcs.convert(anames, narcs);
    if (st == 0)
        st = net_copy_net(env, api_as_net(net), objsen, nnodes, supply, nodes.get(), narcs, tail,
                          head, lb, ub, obj, arcs.get());
    return api_finish(env, st);
}

// Renames cnt arcs or nodes, chosen by the nodes flag. The network, the count, the arrays and the
// indices are tested in that order, and the names are converted last, so nothing is renamed unless
// all of that succeeded.
int chg_names(ZLMCENVptr handle, ZLMNETptr net, bool nodes, int cnt, const int* indices,
              char** names) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    // Taken before the status is tested, so n may be read only where st is 0. The other edits with
    // a local n keep the same rule.
    zlmnet* n = api_as_net(net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    // The arrays matter only for a positive count. With cnt 0 both may be null, and net_chg_names
    // is then called with a null name array.
    if (st == 0 && cnt > 0 && (indices == nullptr || !names_given(cnt, names)))
        st = ZLMERR_NULL_POINTER;
    // The limit follows the flag: with 5 arcs and 3 nodes, the indices are held against 5 for an
    // arc rename and against 3 for a node rename.
    if (st == 0)
        st = api_net_indices(env, nodes ? 'n' : 'a', nodes ? n->nnodes : n->narcs, cnt, indices);
    names_in in{env};
    if (st == 0) st = in.convert(names, cnt);
    if (st == 0) st = net_chg_names(env, n, nodes, cnt, indices, in.get());
    return api_finish(env, st);
}

// Renames one arc or node by building a list of length one for chg_names. Keys 'a' and 'c' select
// arcs, 'n' and 'r' select nodes. For example, key 'c' with index 4 becomes an arc rename with cnt
// 1 and indices pointing at 4.
int chg_name(ZLMCENVptr handle, ZLMNETptr net, int key, int index, const char* name) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const bool arc = key == 'a' || key == 'c';
    const bool node = key == 'n' || key == 'r';
    // A key outside the four letters changes nothing and ends with the status of opening the
    // network, so it raises no error of its own. On the other path api_finish is left to
    // chg_names.
    if (st != 0 || (!arc && !node)) return api_finish(env, st);
    char* one[1] = {const_cast<char*>(name)};
    // A null name is not caught here: it becomes the single entry of the list, and names_given
    // makes chg_names refuse it with ZLMERR_NULL_POINTER.
    return chg_names(handle, net, node, 1, &index, one);
}

// Looks up an arc or node by name, after bringing the name into the internal encoding. The test
// for names comes first, so a network without names answers ZLMERR_NO_NAMES even when index_p is
// null too.
int get_index(ZLMCENVptr handle, ZLMCNETptr net, bool nodes, const char* name, int* index_p) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && !net_has_names(api_as_net(net))) st = ZLMERR_NO_NAMES;
    if (st == 0 && index_p == nullptr) st = ZLMERR_NULL_POINTER;
    const char* iname = nullptr;
    char* owner = nullptr;
    // A null name is passed on as a null iname rather than refused here.
    if (st == 0 && name != nullptr) st = enc_name_in(env, name, &iname, &owner);
    if (st == 0)
        st = nodes ? net_get_nodeindex(env, api_as_net(net), iname, index_p)
                   : net_get_arcindex(env, api_as_net(net), iname, index_p);
    // The lookup above still needs iname, so its owner is released only now; failed calls come
    // through here as well.
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

// 1207 of a size query (space 0) goes back without a message.
int finish_space(zlmenv* env, int status, std::int64_t space) {
    // The exemption needs both conditions: the same status with a space of 20 means that a real
    // buffer was too small, and it goes through api_finish.
    if (status == ZLMERR_NEGATIVE_SURPLUS && space == 0) return status;
    return api_finish(env, status);
}

// Reads the names in two stages: net_get_names fills scratch arrays in the internal encoding, then
// enc_names_out converts them into the caller's arrays. With a null name array nothing is copied
// and both stages only work out the space needed.
int get_names(ZLMCENVptr handle, ZLMCNETptr net, bool nodes, char** name, char* store,
              std::int64_t space, std::int64_t* surplus, int begin, int end, const char* fn) {
    // Cleared before the first test, so a call refused early leaves a surplus of 0 and not an old
    // value.
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const zlmnet* n = api_as_net(net);
    if (st == 0 && !net_has_names(n)) st = ZLMERR_NO_NAMES;
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    // A null store is refused only when names are wanted and space is positive; a size query may
    // leave it null.
    if (st == 0 && name != nullptr && space > 0 && store == nullptr) st = ZLMERR_NULL_POINTER;
    if (st != 0) return api_finish(env, st);
    // Widened before the subtraction, since begin and end are not tested yet and their difference
    // could overflow an int. Begin 3 and end 7 give 5 names; an end below begin gives 0.
    const std::int64_t count = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    // Four bytes a character and ten spare characters a name: a store the
    // converted names fill is one the UTF-8 names fit in.
    std::int64_t inner = 0;
    // With space 100 and 3 names, inner is (100 + 30) * 4 = 520 bytes. The product 10 * count
    // cannot overflow, because count comes from two ints, but space is the caller's own number, so
    // the addition and the last multiplication are checked. An overflow is reported as a lack of
    // memory.
    if (__builtin_add_overflow(space, 10 * count, &inner) ||
        __builtin_mul_overflow(inner, std::int64_t{4}, &inner))
        return api_finish(env, ZLMERR_NO_MEMORY);
    env_array<char*> iptr(env, name != nullptr ? count : 0);
    env_array<char> istore(env, name != nullptr ? inner : 0);
    if (iptr.p == nullptr || istore.p == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    // This test must come before net_get_names, which receives begin and end as they are. It
    // follows the allocation, so when both would fail the caller sees ZLMERR_NO_MEMORY and not
    // ZLMERR_INDEX_RANGE.
    if (!api_check_range(env, fn, begin, end, 0, nodes ? n->nnodes : n->narcs))
        return api_finish(env, ZLMERR_INDEX_RANGE);
    std::int64_t isurplus = 0;
    // For a size query the three scratch arguments are null, null and 0, so the worker has no room
    // and reports its need through isurplus.
    st = net_get_names(env, n, nodes, name != nullptr ? iptr.p : nullptr,
                       name != nullptr ? istore.p : nullptr, name != nullptr ? inner : 0,
                       &isurplus, begin, end);
    // A negative surplus is not final at this stage: it says that the internal names lacked room,
    // and enc_names_out needs isurplus to answer for the caller's buffer. Other errors skip the
    // conversion.
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_names_out(env, name, store, space, surplus, name != nullptr ? iptr.p : nullptr,
                           count, name != nullptr ? istore.p : nullptr, name != nullptr ? inner : 0,
                           isurplus);
    return finish_space(env, st, space);
}

// The name is converted whole into a scratch buffer that always holds it;
// the caller's buffer receives it only when it fits (an empty text
// otherwise), and the surplus of a buffer given is exact.
int get_probname(ZLMCENVptr handle, ZLMCNETptr net, char* buf, std::int64_t space,
                 std::int64_t* surplus) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st != 0) return api_finish(env, st);
    std::int64_t need = 0;
    // Called with no buffer only to learn the length, which comes back in need as a negative
    // number. The status is not looked at, because the assignments below overwrite it.
    st = net_get_probname(api_as_net(net), nullptr, 0, &need);
    // A size query answers the bound every name getter answers, the name's
    // bytes with its zero and ten spare, each at the widest character.
    if (space == 0) {
        // This answer is an upper bound, so it can ask for more room than the exact surplus
        // computed further down for a buffer that was given.
        st = enc_name_out(env, nullptr, 0, surplus, nullptr, 0, need);
        return finish_space(env, st, space);
    }
    const char* name = net_name(api_as_net(net));
    // Since need is negative, -need is the length with its zero. A need of -6 gives 4 * 6 + 40 =
    // 64 bytes of scratch.
    const std::int64_t room = 4 * -need + 40;
    env_array<char> out(env, room);
    if (out.p == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    std::int64_t left = 0;
    st = enc_name_out(env, out.p, room, &left, name != nullptr ? name : "", -need, 0);
    if (st != 0) return api_finish(env, st);
    // What the conversion used is the room less what it left: 64 bytes of room with 58 left over
    // means 6 bytes to deliver.
    const std::int64_t bytes = room - left;
    if (buf != nullptr && space > 0) {
        // Emptied first, so a name that does not fit leaves an empty text and never a cut one.
        // Writing this byte needs the space > 0 of the enclosing test.
        buf[0] = '\0';
        if (space >= bytes) std::memcpy(buf, out.p, static_cast<std::size_t>(bytes));
    }
    // With 6 bytes to deliver, a space of 10 gives a surplus of 4 and a space of 4 gives -2. A
    // null buffer counts as no space whatever its stated size, so it gives -6 and the negative
    // surplus status.
    const std::int64_t s = (buf != nullptr && space > 0 ? space : 0) - bytes;
    if (surplus != nullptr) *surplus = s;
    return finish_space(env, s < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0, space);
}

// Adapts get_names to the integer type S of the entry: the work is done with a 64-bit surplus,
// which api_surplus_out then hands to the caller's S.
template <class S>
int get_names_n(ZLMCENVptr handle, ZLMCNETptr net, bool nodes, char** name, char* store, S space,
                S* surplus_p, int begin, int end, const char* fn) {
    // Cleared here too, because the inner function writes to the local 64-bit variable and not to
    // the caller's.
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    // Whether a surplus was asked for is kept: without surplus_p the inner call gets a null
    // pointer as well, and the local value stays 0.
    int st = get_names(handle, net, nodes, name, store, space, surplus_p != nullptr ? &surplus : nullptr,
                       begin, end, fn);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

// The same adapter for the problem name, with no range and no entry name to pass on.
template <class S>
int get_probname_n(ZLMCENVptr handle, ZLMCNETptr net, char* buf, S space, S* surplus_p) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = get_probname(handle, net, buf, space, surplus_p != nullptr ? &surplus : nullptr);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

// ---------------------------------------------------------------- edits

int add_arcs(ZLMCENVptr handle, ZLMNETptr net, int cnt, const int* tail, const int* head,
             const double* lb, const double* ub, const double* obj, char** names) {
    // Arcs are added only after the names have been converted, so a failed conversion adds none.
    // The tail and head arrays are required even when cnt is 0, while a null names array is
    // accepted and reaches the worker as null.
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (tail == nullptr || head == nullptr)) st = ZLMERR_NULL_POINTER;
    names_in in{env};
    if (st == 0) st = in.convert(names, cnt);
    if (st == 0) st = net_add_arcs(env, api_as_net(net), cnt, tail, head, lb, ub, obj, in.get());
    return api_finish(env, st);
}

// Follows add_arcs, but has no required array: supply is handed to net_add_nodes as it came, null
// included.
int add_nodes(ZLMCENVptr handle, ZLMNETptr net, int cnt, const double* supply, char** names) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    names_in in{env};
    if (st == 0) st = in.convert(names, cnt);
    if (st == 0) st = net_add_nodes(env, api_as_net(net), cnt, supply, in.get());
    return api_finish(env, st);
}

int chg_arcnodes(ZLMCENVptr handle, ZLMNETptr net, int cnt, const int* indices, const int* tail,
                 const int* head) {
    // All three lists are tested before the first arc is changed, so a bad entry in the last one
    // leaves the network untouched.
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && indices == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = api_net_indices(env, 'a', n->narcs, cnt, indices);
    // The entries of tail and head are nodes and are held against the node count, unlike indices.
    // With 5 arcs and 4 nodes, the value 4 passes as an arc index but not as a node index.
    if (st == 0) st = api_net_indices(env, 'n', n->nnodes, cnt, tail);
    if (st == 0) st = api_net_indices(env, 'n', n->nnodes, cnt, head);
    if (st == 0) st = net_chg_arcnodes(env, n, cnt, indices, tail, head);
    return api_finish(env, st);
}

int chg_bds(ZLMCENVptr handle, ZLMNETptr net, int cnt, const int* indices, const char* lu,
            const double* bd) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (indices == nullptr || lu == nullptr || bd == nullptr)) st = ZLMERR_NULL_POINTER;
    // Tested whatever the data check parameter says; that parameter governs only the bound letters
    // and the values below.
    if (st == 0) st = api_net_indices(env, 'a', n->narcs, cnt, indices);
    if (st == 0 && param_int(env, ZLM_PARAM_DATACHECK) != 0) {
        st = api_check_bound_types(env, cnt, lu);
        // Bounds are tested for NaN alone, where chg_obj and chg_supply call api_check_finite: an
        // infinite bound is a normal way to say that there is no limit.
        if (st == 0) st = api_check_nan(env, cnt, bd);
    }
    if (st == 0) st = net_chg_bds(env, n, cnt, indices, lu, bd);
    return api_finish(env, st);
}

int chg_obj(ZLMCENVptr handle, ZLMNETptr net, int cnt, const int* indices, const double* obj) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    // The indices are tested only when obj is given. A null obj is not refused at this point and
    // travels on to the calls below.
    if (st == 0 && obj != nullptr) st = api_net_indices(env, 'a', n->narcs, cnt, indices);
    if (st == 0 && param_int(env, ZLM_PARAM_DATACHECK) != 0) st = api_check_finite(env, cnt, obj);
    if (st == 0) st = net_chg_obj(env, n, cnt, indices, obj);
    return api_finish(env, st);
}

int chg_objsen(ZLMCENVptr handle, ZLMNETptr net, int sense) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    // The sense is not examined here; its value goes to the worker unchanged.
    if (st == 0) st = net_chg_objsen(env, api_as_net(net), sense);
    return api_finish(env, st);
}

// Index testing depends on the data check parameter here, unlike in chg_bds and chg_obj, so a
// failed call can leave part of its changes behind.
int chg_supply(ZLMCENVptr handle, ZLMNETptr net, int cnt, const int* indices, const double* supply) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (indices == nullptr || supply == nullptr)) st = ZLMERR_NULL_POINTER;
    // Without data checking the worker stops at a bad index itself (1200,
    // keeping the entries before it).
    if (st == 0 && param_int(env, ZLM_PARAM_DATACHECK) != 0) {
        // With 5 nodes and indices 0, 2 and 99, this test refuses the call before any supply
        // changes. With data checking off, the worker stores the first two and then stops at 99.
        st = api_check_index_list(env, 'n', n->nnodes, cnt, indices);
        if (st == 0) st = api_check_finite(env, cnt, supply);
    }
    if (st == 0) st = net_chg_supply(env, n, cnt, indices, supply);
    return api_finish(env, st);
}

// Takes a whole basis and no count: astat must hold one status for each arc and nstat one for each
// node. Both arrays are required and both are tested before anything is copied, so a bad node
// status does not leave new arc statuses behind.
int copy_base(ZLMCENVptr handle, ZLMNETptr net, const int* astat, const int* nstat) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && (astat == nullptr || nstat == nullptr)) st = ZLMERR_NULL_POINTER;
    // A status outside 0 to 3 would reach the network simplex as a basis it
    // cannot read, so it is refused whatever the data check says.
    if (st == 0) st = api_check_basis_status(env, n->narcs, astat);
    if (st == 0) st = api_check_basis_status(env, n->nnodes, nstat);
    if (st == 0) st = net_copy_base(env, n, astat, nstat);
    return api_finish(env, st);
}

// Deletes a range of arcs or nodes. The nodes flag picks both the count that limits the range and
// the worker, and these two choices must agree. The entry's name in fn is passed to the range
// test.
int del_range(ZLMCENVptr handle, ZLMNETptr net, bool nodes, int begin, int end, const char* fn) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    zlmnet* n = api_as_net(net);
    if (st == 0 && !api_check_range(env, fn, begin, end, 0, nodes ? n->nnodes : n->narcs))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = nodes ? net_del_nodes(env, n, begin, end) : net_del_arcs(env, n, begin, end);
    return api_finish(env, st);
}

int del_set(ZLMCENVptr handle, ZLMNETptr net, int* nodes, int* arcs) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    // Neither array is tested here, and both are passed as writable, so the worker is free to
    // change the caller's arrays.
    if (st == 0) st = net_del_set(env, api_as_net(net), nodes, arcs);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// The definitions below tie the public entry names to the functions above; a literal false selects
// arcs and true selects nodes. The name getters are built by a macro of their own, once with int
// and twice with ZLMSIZE, and pass their name as text: the prefix ZLMNET gives
// zlm_impl_ZLMNETgetarcname and the string "ZLMNETgetarcname". The two range deletions use fn,
// which is not among their listed parameters, so ZLM_NET_IMPL_3 has to provide it.
ZLM_NET_IMPL_3(ZLMNETptr, createprob, (ZLMCENVptr env, int* status_p, const char* name_str),
               create_prob(env, status_p, name_str))
ZLM_NET_IMPL_3(int, freeprob, (ZLMCENVptr env, ZLMNETptr* net_p), free_prob(env, net_p))
ZLM_NET_IMPL_3(int, copynet,
               (ZLMCENVptr env, ZLMNETptr net, int objsen, int nnodes, const double* supply,
                char** nnames, int narcs, const int* fromnode, const int* tonode, const double* low,
                const double* up, const double* obj, char** anames),
               copy_net(env, net, objsen, nnodes, supply, nnames, narcs, fromnode, tonode, low, up,
                        obj, anames))
ZLM_NET_IMPL_3(int, chgarcname, (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, char** newname),
               chg_names(env, net, false, cnt, indices, newname))
ZLM_NET_IMPL_3(int, chgnodename, (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, char** newname),
               chg_names(env, net, true, cnt, indices, newname))
ZLM_NET_IMPL_3(int, chgname, (ZLMCENVptr env, ZLMNETptr net, int key, int vindex, const char* name_str),
               chg_name(env, net, key, vindex, name_str))
ZLM_NET_IMPL_3(int, getarcindex, (ZLMCENVptr env, ZLMCNETptr net, const char* lname_str, int* index_p),
               get_index(env, net, false, lname_str, index_p))
ZLM_NET_IMPL_3(int, getnodeindex, (ZLMCENVptr env, ZLMCNETptr net, const char* lname_str, int* index_p),
               get_index(env, net, true, lname_str, index_p))

#define ZLM_NET_NAME_ENTRIES(P, S)                                                                  \
    extern "C" int zlm_impl_##P##getarcname(ZLMCENVptr env, ZLMCNETptr net, char** nnames,           \
                                            char* namestore, S namespc, S* surplus_p, int begin,     \
                                            int end) {                                               \
        return get_names_n<S>(env, net, false, nnames, namestore, namespc, surplus_p, begin, end,    \
                              #P "getarcname");                                                      \
    }                                                                                                \
    extern "C" int zlm_impl_##P##getnodename(ZLMCENVptr env, ZLMCNETptr net, char** nnames,          \
                                             char* namestore, S namespc, S* surplus_p, int begin,    \
                                             int end) {                                              \
        return get_names_n<S>(env, net, true, nnames, namestore, namespc, surplus_p, begin, end,     \
                              #P "getnodename");                                                     \
    }                                                                                                \
    extern "C" int zlm_impl_##P##getprobname(ZLMCENVptr env, ZLMCNETptr net, char* buf_str,          \
                                             S bufspace, S* surplus_p) {                             \
        return get_probname_n<S>(env, net, buf_str, bufspace, surplus_p);                            \
    }
ZLM_NET_NAME_ENTRIES(ZLMNET, int)
ZLM_NET_NAME_ENTRIES(ZLMSNET, ZLMSIZE)
ZLM_NET_NAME_ENTRIES(ZLMLNET, ZLMSIZE)

ZLM_NET_IMPL_3(int, addarcs,
               (ZLMCENVptr env, ZLMNETptr net, int narcs, const int* fromnode, const int* tonode,
                const double* low, const double* up, const double* obj, char** anames),
               add_arcs(env, net, narcs, fromnode, tonode, low, up, obj, anames))
ZLM_NET_IMPL_3(int, addnodes, (ZLMCENVptr env, ZLMNETptr net, int nnodes, const double* supply, char** name),
               add_nodes(env, net, nnodes, supply, name))
ZLM_NET_IMPL_3(int, chgarcnodes,
               (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, const int* fromnode,
                const int* tonode),
               chg_arcnodes(env, net, cnt, indices, fromnode, tonode))
ZLM_NET_IMPL_3(int, chgbds,
               (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, const char* lu, const double* bd),
               chg_bds(env, net, cnt, indices, lu, bd))
ZLM_NET_IMPL_3(int, chgobj, (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, const double* obj),
               chg_obj(env, net, cnt, indices, obj))
ZLM_NET_IMPL_3(int, chgobjsen, (ZLMCENVptr env, ZLMNETptr net, int maxormin), chg_objsen(env, net, maxormin))
ZLM_NET_IMPL_3(int, chgsupply,
               (ZLMCENVptr env, ZLMNETptr net, int cnt, const int* indices, const double* supply),
               chg_supply(env, net, cnt, indices, supply))
ZLM_NET_IMPL_3(int, copybase, (ZLMCENVptr env, ZLMNETptr net, const int* astat, const int* nstat),
               copy_base(env, net, astat, nstat))
ZLM_NET_IMPL_3(int, delarcs, (ZLMCENVptr env, ZLMNETptr net, int begin, int end),
               del_range(env, net, false, begin, end, fn))
ZLM_NET_IMPL_3(int, delnodes, (ZLMCENVptr env, ZLMNETptr net, int begin, int end),
               del_range(env, net, true, begin, end, fn))
ZLM_NET_IMPL_3(int, delset, (ZLMCENVptr env, ZLMNETptr net, int* whichnodes, int* whicharcs),
               del_set(env, net, whichnodes, whicharcs))

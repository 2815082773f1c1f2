// Objects attached to an environment: problems, networks and child
// environments. The environment walks the list when it is destroyed and
// frees what is still there.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;

// Kinds of attached objects.
inline constexpr std::int32_t kAttachProblem = 1;
inline constexpr std::int32_t kAttachChild = 3;
inline constexpr std::int32_t kAttachNetwork = 4;

struct env_object {
    std::int32_t kind;
    void* object;
    env_object* next;
};

// Appends an entry at the end of the list (charging one unit per entry
// passed). 0, or 1001. Nothing happens while tracking is off.
int env_attach(zlmenv* env, std::int32_t kind, void* object);
// Removes and frees the first entry of that kind and object; nothing when
// there is none or tracking is off. Returns 1 when an entry was removed.
int env_detach(zlmenv* env, std::int32_t kind, void* object);
// 1 when object is attached, as kind, to env or to one of the child
// environments on its list. Only addresses are compared.
int env_tree_holds(const zlmenv* env, std::int32_t kind, const void* object);
// Detaches object from env or, failing that, from the first child
// environment of env's list that holds it. 1 when an entry was removed.
int env_tree_detach(zlmenv* env, std::int32_t kind, void* object);
// Moves the first entry holding object from one list to the end of
// another and re-points the object; 1003 when from holds no such entry.
int env_move_attached(zlmenv* from, void* object, zlmenv* to);
// Moves every entry whose kind bit (1 << kind) is in mask.
void env_move_attached_kinds(zlmenv* from, std::uint32_t mask, zlmenv* to);
// Frees the MIP search state of every attached problem (and of its
// presolved problem).
void env_free_search_states(zlmenv* env);
// Frees every object still attached (problems, networks, children).
void env_free_attached(zlmenv* env);

}  // namespace zelmo

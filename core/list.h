// Intrusive doubly linked list with RCU publication, the shape of the
// kernel's list_head: writers change it under a mutex, readers walk `next`
// pointers inside an RCU read section without locks.
#pragma once

#include "core/util.h"

namespace ovrel {

struct list_node {
	list_node *next;
	list_node *prev;
};

constexpr list_node list_head_init(list_node *self) { return {self, self}; }

inline bool list_empty(const list_node *head) { return atomic_load_acquire(&head->next) == head; }

// Insert at the tail. The new node is fully linked before the release
// store of prev->next makes it visible to readers (pairs with the acquire
// load in list_next_rcu).
inline void list_add_tail_rcu(list_node *node, list_node *head)
{
	list_node *prev = head->prev;
	node->next = head;
	node->prev = prev;
	atomic_store_release(&prev->next, node);
	head->prev = node;
}

// Unlink. The node's own `next` stays valid so a reader standing on it can
// go on; the node may be freed only after a grace period.
inline void list_del_rcu(list_node *node)
{
	node->next->prev = node->prev;
	atomic_store_release(&node->prev->next, node->next);
	node->prev = nullptr;
}

inline list_node *list_next_rcu(const list_node *node) { return atomic_load_acquire(&node->next); }

#define ovrel_container_of(ptr, type, member)                                                      \
	reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member))

} // namespace ovrel

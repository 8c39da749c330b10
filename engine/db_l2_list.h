#pragma once

// A node of a circular doubly linked list. A lone node links to itself; a list is a head node and the nodes linked
// after it. The thread's list of open cursors is one. Not thread-safe: a list belongs to one thread.
class dbL2List
{
public:
    dbL2List() : next(this), prev(this) {}
    ~dbL2List() { unlink(); }
    dbL2List(const dbL2List&) = delete;
    dbL2List& operator=(const dbL2List&) = delete;

    // Puts node right after this one (the head). REQUIRES: node is alone.
    void link(dbL2List* node)
    {
        node->next = next;
        node->prev = this;
        next->prev = node;
        next = node;
    }
    // Takes this node out of its list, joining its neighbours; it stays alone afterwards.
    void unlink()
    {
        next->prev = prev;
        prev->next = next;
        next = prev = this;
    }
    bool isEmpty() const { return next == this; }

    dbL2List* next;
    dbL2List* prev;
};

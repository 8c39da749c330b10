// T-tree. Each change reads nodes for reading and takes a writable copy (copy on write) only of the nodes it
// changes, right before it changes them; a pointer to a node is never used after that node was made writable
// elsewhere, since the copy moves it. Subtree roots are passed by reference so that a rotation can replace
// them; the caller stores a changed root into the parent (or the header).
#include "engine/db_tree_index.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_index_key.h"
#include "engine/db_index_search.h"

#include <cstring>

namespace {

// The most ids one node holds. A node below this takes an insert in place; a full node pushes one
// of its own ids down into a subtree instead.
constexpr int kFull = dbTreeNode::kPageSize;
// No balanced tree that fits the file is this deep: a deeper walk follows a loop in a damaged file.
constexpr int kMaxDepth = 64;

// Counts the levels of one recursive walk down a tree.
class DepthGuard
{
public:
    // Each recursive call raises the count for its own lifetime and the destructor lowers it
    // again, so sibling calls at one level reuse the same depth. Each TreeUpdate and TreeSearch
    // has its own counter.
    explicit DepthGuard(int& depth) : m_depth(depth) { dbAssert(++m_depth <= kMaxDepth); }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

// Read-only view of a node, asked for with the T-tree node kind. It stays valid only until
// writeNode is called on the same id.
const dbTreeNode* readNode(dbDatabase* db, oid_t id)
{
    return reinterpret_cast<const dbTreeNode*>(db->getObject(id, dbTtreeNodeObject));
}

// Takes the writable copy first, then checks the object kind bits of its index entry, so an id
// that names some other kind of object stops at the assert instead of being changed as a node.
dbTreeNode* writeNode(dbDatabase* db, oid_t id)
{
    auto* node = reinterpret_cast<dbTreeNode*>(db->getWritableObject(id));
    dbAssert((db->indexEntry(id) & kObjectKindMask) == dbTtreeNodeObject);
    return node;
}

// The tree's header object, whose root is 0 for an empty tree.
const dbTreeIndex* readHeader(dbDatabase* db, oid_t treeId)
{
    return reinterpret_cast<const dbTreeIndex*>(db->getObject(treeId, dbTtreeObject));
}

// A node read from the file: its count must be one the layout allows, or the ids would be read past the node.
int itemCount(const dbTreeNode* node)
{
    // A stored node is never empty: removeHere frees a node rather than leave it with no ids.
    dbAssert(node->nItems >= 1 && node->nItems <= kFull);
    return node->nItems;
}

// Insertion and removal on one tree.
class TreeUpdate
{
public:
    // The key's type, size and comparison function, and the field's offset inside the record, are
    // fixed for one update; every key is read from its record through them.
    TreeUpdate(dbDatabase* db, int32_t type, int32_t size, dbByteCompareFunction compare, int32_t offset)
        : m_db(db), m_type(type), m_size(size), m_compare(compare), m_offset(offset)
    {}

    // Key bytes of record id's indexed field, read the same way for the key being placed and for
    // each id already in a node.
    const char* keyOf(oid_t id) { return dbRecordKey(m_db, id, m_type, m_size, m_offset).bytes; }

    // Both recursions may replace pos through a rotation or a freed node; the caller writes a
    // changed pos into the parent's link or the header.
    bool insert(oid_t& pos, oid_t id, const char* key);
    int remove(oid_t& pos, oid_t id, const char* key);

private:
    // Sign of the given key against the key of record id: negative when the given key sorts first.
    int compare(const char* key, oid_t id) { return dbCompareIndexKeys(key, keyOf(id), m_type, m_size, m_compare); }
    bool insertLeft(oid_t& pos, oid_t id, const char* key);
    bool insertRight(oid_t& pos, oid_t id, const char* key);
    bool insertInside(oid_t& pos, oid_t id, const char* key);
    void rotateAfterLeftGrew(oid_t& pos);
    void rotateAfterRightGrew(oid_t& pos);
    int removeHere(oid_t& pos, int i);
    int balanceLeft(oid_t& pos);
    int balanceRight(oid_t& pos);

    dbDatabase* m_db;
    int32_t m_type;
    int32_t m_size;
    dbByteCompareFunction m_compare;
    int32_t m_offset;
    // Shared by the whole recursion of one update, including the nested remove calls that
    // removeHere makes to refill a node.
    int m_depth = 0;
};

// Returns whether the subtree at pos grew in height.
bool TreeUpdate::insert(oid_t& pos, oid_t id, const char* key)
{
    const DepthGuard guard(m_depth);
    const dbTreeNode* node = readNode(m_db, pos);
    const int n = itemCount(node);
    const int c = compare(key, node->item[0]);
    // The key is not above the node's first key. It goes in front of the first item when there is
    // room and either no left subtree exists or the key equals the first. Example: keys 10,20,30
    // with room and no left child; key 5 becomes item 0 and the node holds 4 ids.
    if (c <= 0) {
        if ((node->left == 0 || c == 0) && n < kFull) {
            dbTreeNode* w = writeNode(m_db, pos);
            std::memmove(&w->item[1], &w->item[0], size_t(n) * sizeof(oid_t));
            w->item[0] = id;
            w->nItems += 1;
            return false;
        }
        return insertLeft(pos, id, key);
    }
    // The same test at the high end: a key at or above the last key is appended when there is room
    // and there is no right subtree or the key equals the last.
    const int d = compare(key, node->item[n - 1]);
    if (d >= 0) {
        if ((node->right == 0 || d == 0) && n < kFull) {
            dbTreeNode* w = writeNode(m_db, pos);
            w->item[n] = id;
            w->nItems += 1;
            return false;
        }
        return insertRight(pos, id, key);
    }
    return insertInside(pos, id, key);
}

bool TreeUpdate::insertLeft(oid_t& pos, oid_t id, const char* key)
{
    // With no left child, the new one-id node makes this subtree one level deeper, so control
    // falls through to the balance update. The child pointer is written through a fresh writeNode
    // after the recursion, because the recursion may have moved this node.
    const oid_t left = readNode(m_db, pos)->left;
    if (left == 0) {
        const oid_t child = dbTreeNode::allocate(m_db, id);
        writeNode(m_db, pos)->left = child;
    } else {
        oid_t child = left;
        const bool grew = insert(child, id, key);
        if (child != left)
            writeNode(m_db, pos)->left = child;
        if (!grew)
            return false;
    }
    // Balance is -1 when the left side is taller and +1 when the right side is. After the left
    // side grew: from +1 to 0 keeps the height, from 0 to -1 grows it, and from -1 a rotation
    // brings the height back to what it was before the insert.
    dbTreeNode* w = writeNode(m_db, pos);
    if (w->balance > 0) {
        w->balance = 0;
        return false;
    }
    if (w->balance == 0) {
        w->balance = -1;
        return true;
    }
    rotateAfterLeftGrew(pos);
    return false;
}

bool TreeUpdate::insertRight(oid_t& pos, oid_t id, const char* key)
{
    const oid_t right = readNode(m_db, pos)->right;
    if (right == 0) {
        const oid_t child = dbTreeNode::allocate(m_db, id);
        writeNode(m_db, pos)->right = child;
    } else {
        oid_t child = right;
        const bool grew = insert(child, id, key);
        if (child != right)
            writeNode(m_db, pos)->right = child;
        if (!grew)
            return false;
    }
    // Mirror of insertLeft: the right side grew.
    dbTreeNode* w = writeNode(m_db, pos);
    if (w->balance < 0) {
        w->balance = 0;
        return false;
    }
    if (w->balance == 0) {
        w->balance = 1;
        return true;
    }
    rotateAfterRightGrew(pos);
    return false;
}

// The key lies strictly between the node's first and last keys.
bool TreeUpdate::insertInside(oid_t& pos, oid_t id, const char* key)
{
    const dbTreeNode* node = readNode(m_db, pos);
    const int n = node->nItems;
    // Binary search over items 1..n-1 for the slot r where the key goes; item 0 and item n-1 are
    // already known to sort apart from the key. Example: keys 10,20,30,40 and key 25 give l=1,
    // r=3; at m=2, 25<30 so r=2; at m=1, 25>20 so l=2; the loop stops with r=2, giving
    // 10,20,25,30,40.
    int l = 1, r = n - 1;
    while (l < r) {
        const int m = (l + r) / 2;
        const int diff = compare(key, node->item[m]);
        if (diff == 0) {
            r = m;
            break;
        }
        if (diff > 0)
            l = m + 1;
        else
            r = m;
    }
    dbTreeNode* w = writeNode(m_db, pos);
    // With room, ids r..n-1 move up one slot.
    if (n < kFull) {
        std::memmove(&w->item[r + 1], &w->item[r], size_t(n - r) * sizeof(oid_t));
        w->item[r] = id;
        w->nItems += 1;
        return false;
    }
    // Full: push the first id down to the left (or the last one to the right when the left side is the taller)
    // and insert it again through this node.
    oid_t pushed;
    // Here the right side is not shorter, so the smallest id goes to the left. Items 1..r-1 move
    // down one slot and the new id takes slot r-1, so the order holds. Example: r=3 moves items 1
    // and 2 to slots 0 and 1, and the id goes into slot 2.
    if (w->balance >= 0) {
        pushed = w->item[0];
        std::memmove(&w->item[0], &w->item[1], size_t(r - 1) * sizeof(oid_t));
        w->item[r - 1] = id;
    } else {
        // The largest id is saved first because the shift of items r..n-2 overwrites slot n-1.
        pushed = w->item[n - 1];
        std::memmove(&w->item[r + 1], &w->item[r], size_t(n - 1 - r) * sizeof(oid_t));
        w->item[r] = id;
    }
    // The pushed id is now below the node's first key, or above its last key, and the node is
    // full, so this call sends it on through insertLeft or insertRight. Its height result is the
    // result of the whole insert.
    return insert(pos, pushed, keyOf(pushed));
}

// A single right rotation is used when the left child leans left; both nodes end balanced.
// Otherwise there is a double rotation through the left child's right child (mid). Mid's old
// balance decides the others: -1 gives node +1, +1 gives left -1, and 0 leaves both at 0. pos
// becomes the new subtree root.
void TreeUpdate::rotateAfterLeftGrew(oid_t& pos)
{
    dbTreeNode* node = writeNode(m_db, pos);
    const oid_t leftId = node->left;
    dbTreeNode* left = writeNode(m_db, leftId);
    if (left->balance < 0) {
        node->left = left->right;
        left->right = pos;
        node->balance = 0;
        left->balance = 0;
        pos = leftId;
        return;
    }
    const oid_t midId = left->right;
    dbTreeNode* mid = writeNode(m_db, midId);
    left->right = mid->left;
    mid->left = leftId;
    node->left = mid->right;
    mid->right = pos;
    node->balance = mid->balance < 0 ? 1 : 0;
    left->balance = mid->balance > 0 ? -1 : 0;
    mid->balance = 0;
    pos = midId;
}

// Mirror of rotateAfterLeftGrew, with the right child and its left child.
void TreeUpdate::rotateAfterRightGrew(oid_t& pos)
{
    dbTreeNode* node = writeNode(m_db, pos);
    const oid_t rightId = node->right;
    dbTreeNode* right = writeNode(m_db, rightId);
    if (right->balance > 0) {
        node->right = right->left;
        right->left = pos;
        node->balance = 0;
        right->balance = 0;
        pos = rightId;
        return;
    }
    const oid_t midId = right->left;
    dbTreeNode* mid = writeNode(m_db, midId);
    right->left = mid->right;
    mid->right = rightId;
    node->right = mid->left;
    mid->left = pos;
    node->balance = mid->balance > 0 ? -1 : 0;
    right->balance = mid->balance < 0 ? 1 : 0;
    mid->balance = 0;
    pos = midId;
}

// Returns 1 when the subtree at pos lost height, 0 when it kept it, -1 when the record is not in it.
int TreeUpdate::remove(oid_t& pos, oid_t id, const char* key)
{
    const DepthGuard guard(m_depth);
    const dbTreeNode* node = readNode(m_db, pos);
    const int n = itemCount(node);
    const int c = compare(key, node->item[0]);
    // Equal keys may sit on both sides of a node, so a -1 from the left subtree falls through and
    // this node is searched next. It is read again because the write of the left link may have
    // moved it.
    if (c <= 0 && node->left != 0) {
        const oid_t left = node->left;
        oid_t child = left;
        const int h = remove(child, id, key);
        if (child != left)
            writeNode(m_db, pos)->left = child;
        if (h > 0)
            return balanceLeft(pos);
        if (h == 0)
            return 0;
        node = readNode(m_db, pos);
    }
    // A key below this node's first key that the left subtree did not hold cannot be to the right
    // either, so the assert stops there.
    dbAssert(c >= 0); // below this node, and not in its left subtree
    // The id is matched by record id, not by key, since several records may share one key.
    if (compare(key, node->item[n - 1]) <= 0) {
        for (int i = 0; i < n; ++i) {
            if (node->item[i] == id)
                return removeHere(pos, i);
        }
    }
    const oid_t right = node->right;
    if (right == 0)
        return -1;
    oid_t child = right;
    const int h = remove(child, id, key);
    if (child != right)
        writeNode(m_db, pos)->right = child;
    // A height loss on the right is rebalanced here; 0 and -1 pass up unchanged.
    return h > 0 ? balanceRight(pos) : h;
}

// Removes item i of the node at pos. A node holding at most kMinItems ids refills from a subtree, so that
// nodes stay full where the tree is deep.
int TreeUpdate::removeHere(oid_t& pos, int i)
{
    const dbTreeNode* node = readNode(m_db, pos);
    const int n = node->nItems;
    const oid_t left = node->left, right = node->right;
    // A single id with at most one child: the node is freed and its child, or 0, takes its place,
    // so the subtree is one level lower.
    if (n == 1 && (right == 0 || left == 0)) {
        m_db->freeObject(pos);
        pos = right == 0 ? left : right;
        return 1;
    }
    // Refill from the left, unless the right side is taller. The largest id of the left subtree is
    // its rightmost node's last id. Items 0..i-1 move up over slot i and the borrowed id becomes
    // item 0, so the count stays n. Example: A,B,C with i=2 becomes P,A,B. The borrowed id is then
    // removed from the left subtree, where it must be.
    if (n <= dbTreeNode::kMinItems && left != 0 && node->balance <= 0) {
        const dbTreeNode* p = readNode(m_db, left);
        while (p->right != 0)
            p = readNode(m_db, p->right);
        const oid_t borrowed = p->item[itemCount(p) - 1];
        dbTreeNode* w = writeNode(m_db, pos);
        std::memmove(&w->item[1], &w->item[0], size_t(i) * sizeof(oid_t));
        w->item[0] = borrowed;
        oid_t child = left;
        const int h = remove(child, borrowed, keyOf(borrowed));
        dbAssert(h >= 0);
        if (child != left)
            writeNode(m_db, pos)->left = child;
        return h > 0 ? balanceLeft(pos) : 0;
    }
    // Refill from the right: the smallest id of the right subtree, its leftmost node's first id,
    // goes to the last slot after the items past i move down.
    if (n <= dbTreeNode::kMinItems && right != 0) {
        const dbTreeNode* p = readNode(m_db, right);
        while (p->left != 0)
            p = readNode(m_db, p->left);
        const oid_t borrowed = p->item[0];
        dbTreeNode* w = writeNode(m_db, pos);
        std::memmove(&w->item[i], &w->item[i + 1], size_t(n - 1 - i) * sizeof(oid_t));
        w->item[n - 1] = borrowed;
        oid_t child = right;
        const int h = remove(child, borrowed, keyOf(borrowed));
        dbAssert(h >= 0);
        if (child != right)
            writeNode(m_db, pos)->right = child;
        return h > 0 ? balanceRight(pos) : 0;
    }
    // Without a refill the node only shrinks, and its height is kept.
    dbTreeNode* w = writeNode(m_db, pos);
    std::memmove(&w->item[i], &w->item[i + 1], size_t(n - 1 - i) * sizeof(oid_t));
    w->nItems -= 1;
    return 0;
}

// The left subtree lost height; returns whether this one did.
int TreeUpdate::balanceLeft(oid_t& pos)
{
    // After the left side lost height: from -1 to 0 loses height, and from 0 to +1 keeps it. From
    // +1 the tree rotates toward the left. With a single rotation, an even right child leaves the
    // height kept, with balances +1 and -1; a right-leaning child leaves both at 0 and the height
    // lost. A double rotation through mid always loses height.
    dbTreeNode* node = writeNode(m_db, pos);
    if (node->balance < 0) {
        node->balance = 0;
        return 1;
    }
    if (node->balance == 0) {
        node->balance = 1;
        return 0;
    }
    const oid_t rightId = node->right;
    dbTreeNode* right = writeNode(m_db, rightId);
    if (right->balance >= 0) {
        node->right = right->left;
        right->left = pos;
        pos = rightId;
        if (right->balance == 0) {
            node->balance = 1;
            right->balance = -1;
            return 0;
        }
        node->balance = 0;
        right->balance = 0;
        return 1;
    }
    const oid_t midId = right->left;
    dbTreeNode* mid = writeNode(m_db, midId);
    right->left = mid->right;
    mid->right = rightId;
    node->right = mid->left;
    mid->left = pos;
    node->balance = mid->balance > 0 ? -1 : 0;
    right->balance = mid->balance < 0 ? 1 : 0;
    mid->balance = 0;
    pos = midId;
    return 1;
}

// The right subtree lost height; returns whether this one did.
int TreeUpdate::balanceRight(oid_t& pos)
{
    // Mirror of balanceLeft, for a height loss on the right.
    dbTreeNode* node = writeNode(m_db, pos);
    if (node->balance > 0) {
        node->balance = 0;
        return 1;
    }
    if (node->balance == 0) {
        node->balance = -1;
        return 0;
    }
    const oid_t leftId = node->left;
    dbTreeNode* left = writeNode(m_db, leftId);
    if (left->balance <= 0) {
        node->left = left->right;
        left->right = pos;
        pos = leftId;
        if (left->balance == 0) {
            node->balance = -1;
            left->balance = 1;
            return 0;
        }
        node->balance = 0;
        left->balance = 0;
        return 1;
    }
    const oid_t midId = left->right;
    dbTreeNode* mid = writeNode(m_db, midId);
    left->right = mid->left;
    mid->left = leftId;
    node->left = mid->right;
    mid->right = pos;
    node->balance = mid->balance < 0 ? 1 : 0;
    left->balance = mid->balance > 0 ? -1 : 0;
    mid->balance = 0;
    pos = midId;
    return 1;
}

// One range search.
class TreeSearch
{
public:
    // Only real-number keys can be NaN, so only they need the NaN test in offer.
    TreeSearch(dbDatabase* db, dbIndexSearch& sc)
        : m_db(db), m_sc(sc), m_real(sc.keyKind == dbReal4Type || sc.keyKind == dbReal8Type)
    {}

    bool search(oid_t pos);

private:
    const char* keyOf(oid_t id) { return dbRecordKey(m_db, id, m_sc.keyKind, m_sc.keySize, m_sc.fieldOffset).bytes; }
    // Orders bound against the key of record id.
    int compare(const void* bound, oid_t id)
    {
        // Sign of the bound against the record's key; wideKeys tells dbCompareSearchKey how the
        // bound is stored.
        return dbCompareSearchKey(bound, m_sc.wideKeys, keyOf(id), m_sc.keyKind, m_sc.keySize, m_sc.comparator);
    }
    bool offer(oid_t id);

    dbDatabase* m_db;
    dbIndexSearch& m_sc;
    bool m_real;
    int m_depth = 0;
};

bool TreeSearch::search(oid_t pos)
{
    const DepthGuard guard(m_depth);
    // Counts each node visited.
    m_sc.probes += 1;
    const dbTreeNode* node = readNode(m_db, pos);
    const int n = itemCount(node);
    // An item lies below the range when compare(low, item) is at least lowFlag. Inclusive means
    // low > key, and exclusive means low >= key.
    const int lowFlag = m_sc.lowInclusive ? 1 : 0;
    // The first item is below the range, so the whole left subtree is too and is skipped. When the
    // last item is also below, from stays n and only the right subtree is searched. Example:
    // inclusive low 20 over keys 10,20,30: the binary search ends with r=1, so 20 and 30 are
    // offered before going right.
    if (m_sc.lowKey != nullptr && compare(m_sc.lowKey, node->item[0]) >= lowFlag) {
        int from = n;
        if (compare(m_sc.lowKey, node->item[n - 1]) < lowFlag) {
            int l = 0, r = n;
            while (l < r) {
                const int m = (l + r) / 2;
                if (compare(m_sc.lowKey, node->item[m]) >= lowFlag)
                    l = m + 1;
                else
                    r = m;
            }
            from = r;
        }
        for (int i = from; i < n; ++i) {
            if (!offer(node->item[i]))
                return false;
        }
        return node->right == 0 || search(node->right);
    }
    // The first item is in range, so in-range keys may also lie to the left: left subtree, then
    // every item, then the right subtree, in key order. A false from offer stops the whole search.
    if (node->left != 0 && !search(node->left))
        return false;
    for (int i = 0; i < n; ++i) {
        if (!offer(node->item[i]))
            return false;
    }
    return node->right == 0 || search(node->right);
}

bool TreeSearch::offer(oid_t id)
{
    // NaN keys sort last and no comparison selects them: the range ends where they begin.
    if (m_real && dbIsNanKey(keyOf(id), m_sc.keyKind))
        return false;
    if (m_sc.highKey != nullptr) {
        // Inclusive stops at a key above the bound; exclusive stops at a key equal to it or above.
        // Since keys come in ascending order, false ends the search.
        const int c = compare(m_sc.highKey, id); // the key against the bound is the opposite sign
        const int keyVsHigh = c < 0 ? 1 : c > 0 ? -1 : 0;
        if (keyVsHigh >= (m_sc.highInclusive ? 1 : 0))
            return false;
    }
    // A record the filter rejects is skipped, but the search goes on.
    if (m_sc.filter != nullptr && !m_sc.cursor->holds(m_sc.filter, id))
        return true;
    return m_sc.cursor->add(id);
}

// An ordered walk; false when the cursor filled up.
bool walk(dbDatabase* db, oid_t pos, dbIndexSink* cursor, const dbExprNode* condition, bool forward, int depth = 0)
{
    // Depth is carried as a parameter here instead of a DepthGuard. Backward order visits the
    // right subtree first and reads each node's items from the last.
    dbAssert(depth < kMaxDepth);
    const dbTreeNode* node = readNode(db, pos);
    const int n = itemCount(node);
    const oid_t first = forward ? node->left : node->right;
    const oid_t last = forward ? node->right : node->left;
    if (first != 0 && !walk(db, first, cursor, condition, forward, depth + 1))
        return false;
    for (int k = 0; k < n; ++k) {
        const oid_t id = node->item[forward ? k : n - 1 - k];
        if (condition != nullptr && !cursor->holds(condition, id))
            continue;
        if (!cursor->add(id))
            return false;
    }
    return last == 0 || walk(db, last, cursor, condition, forward, depth + 1);
}

void freeNodes(dbDatabase* db, oid_t pos, int depth = 0)
{
    dbAssert(depth < kMaxDepth);
    // Both children are read before the node is freed, because its pointer is not used after
    // freeObject.
    const dbTreeNode* node = readNode(db, pos);
    const oid_t left = node->left, right = node->right;
    db->freeObject(pos);
    if (left != 0)
        freeNodes(db, left, depth + 1);
    if (right != 0)
        freeNodes(db, right, depth + 1);
}

} // namespace

oid_t dbTreeNode::allocate(dbDatabase* db, oid_t id)
{
    const oid_t nodeId = db->createObject(dbTtreeNodeObject);
    auto* node = reinterpret_cast<dbTreeNode*>(db->getWritableObject(nodeId));
    // The zeroed node has balance 0 and no children.
    std::memset(static_cast<void*>(node), 0, sizeof(dbTreeNode));
    node->nItems = 1;
    node->item[0] = id;
    return nodeId;
}

oid_t dbTreeIndex::allocate(dbDatabase* db)
{
    const oid_t treeId = db->createObject(dbTtreeObject);
    reinterpret_cast<dbTreeIndex*>(db->getWritableObject(treeId))->root = 0;
    return treeId;
}

void dbTreeIndex::insert(dbDatabase* db, oid_t treeId, oid_t id, int32_t type, int32_t size,
                         dbByteCompareFunction compare, int32_t offset)
{
    TreeUpdate update(db, type, size, compare, offset);
    // The key is read once from the record; an empty tree gets a one-node root directly.
    const char* key = update.keyOf(id);
    const oid_t root = readHeader(db, treeId)->root;
    if (root == 0) {
        const oid_t node = dbTreeNode::allocate(db, id);
        reinterpret_cast<dbTreeIndex*>(db->getWritableObject(treeId))->root = node;
        return;
    }
    oid_t pos = root;
    update.insert(pos, id, key);
    // The header is made writable only when a rotation replaced the root.
    if (pos != root)
        reinterpret_cast<dbTreeIndex*>(db->getWritableObject(treeId))->root = pos;
}

void dbTreeIndex::remove(dbDatabase* db, oid_t treeId, oid_t id, int32_t type, int32_t size,
                         dbByteCompareFunction compare, int32_t offset)
{
    TreeUpdate update(db, type, size, compare, offset);
    const char* key = update.keyOf(id);
    const oid_t root = readHeader(db, treeId)->root;
    // Removal requires a tree that is not empty and that holds the record.
    dbAssert(root != 0);
    oid_t pos = root;
    dbAssert(update.remove(pos, id, key) >= 0);
    if (pos != root)
        reinterpret_cast<dbTreeIndex*>(db->getWritableObject(treeId))->root = pos;
}

bool dbTreeIndex::find(dbDatabase* db, oid_t treeId, dbIndexSearch& sc)
{
    // False for an empty tree or a NaN bound. Otherwise the search's result, which is false when
    // an offer stopped it.
    const oid_t root = readHeader(db, treeId)->root;
    if (root == 0)
        return false;
    // A NaN bound holds for no key, as in a scan.
    if ((sc.lowKey != nullptr && dbIsNanSearchKey(sc.lowKey, sc.wideKeys, sc.keyKind)) ||
        (sc.highKey != nullptr && dbIsNanSearchKey(sc.highKey, sc.wideKeys, sc.keyKind)))
        return false;
    return TreeSearch(db, sc).search(root);
}

void dbTreeIndex::traverseForward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor)
{
    traverseForward(db, treeId, cursor, nullptr);
}

void dbTreeIndex::traverseBackward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor)
{
    traverseBackward(db, treeId, cursor, nullptr);
}

bool dbTreeIndex::traverseForward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor, const dbExprNode* condition)
{
    const oid_t root = readHeader(db, treeId)->root;
    // An empty tree counts as a completed walk.
    return root == 0 || walk(db, root, cursor, condition, true);
}

bool dbTreeIndex::traverseBackward(dbDatabase* db, oid_t treeId, dbIndexSink* cursor, const dbExprNode* condition)
{
    const oid_t root = readHeader(db, treeId)->root;
    return root == 0 || walk(db, root, cursor, condition, false);
}

void dbTreeIndex::purge(dbDatabase* db, oid_t treeId)
{
    const oid_t root = readHeader(db, treeId)->root;
    if (root != 0)
        freeNodes(db, root);
    // The header stays, with root 0, so the tree can be filled again; drop frees the header as
    // well.
    reinterpret_cast<dbTreeIndex*>(db->getWritableObject(treeId))->root = 0;
}

void dbTreeIndex::drop(dbDatabase* db, oid_t treeId)
{
    purge(db, treeId);
    db->freeObject(treeId);
}

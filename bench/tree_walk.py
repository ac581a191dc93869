"""A walk that reads a whole parsed profile from Python, as a caller that wants all of its data
would: the workload of the benchmark report's `parse() + walk` row and of the leak test."""

from __future__ import annotations

from typing import Any

import _profileparser as pp

NODE_CLASSES = (
    pp.ObjectNode,
    pp.AttributeNode,
    pp.ReferenceNode,
    pp.NumericExpressionNode,
    pp.StringExpressionNode,
    pp.ListNode,
    pp.DictNode,
)


def walk(root: Any) -> dict[type, int]:
    """Reads every property of every node below `root` (and a field of each record a node
    embeds), converting every list and value once; returns how many nodes of each class it met.

    One loop over a stack with the class looked up once per node: half the time of a
    recursive walk over generators, so that the leak test can afford its full count of rounds.
    """
    (obj, attr, ref, num, text, lst, dct) = NODE_CLASSES
    met = dict.fromkeys(NODE_CLASSES, 0)
    stack = [root]
    push, extend, pop = stack.append, stack.extend, stack.pop
    while stack:
        node = pop()
        kind = type(node)
        if kind is attr:
            node.source_info.offset, node.value_source_info.length, node.name
            push(node.value)
        elif kind is obj:
            doc = node.docstring
            node.source_info.offset, doc.source_info.length, doc.lines, node.classname, node.id
            extend(node.children)
            extend(node.attributes)
        elif kind is ref:
            node.source_info.offset, node.reference
        elif kind is num:
            node.source_info.offset, node.value
            extend(node.references)
        elif kind is text:
            node.source_info.offset
            extend(node.fragments)
        elif kind is lst:
            node.source_info.offset
            extend(node.items)
        elif kind is dct:
            node.source_info.offset
            for item in node.items:
                item.key
                push(item.value)
        else:
            continue  # bool, int, float or str: converted when it was read
        met[kind] += 1
    return met

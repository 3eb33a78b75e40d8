// Controls found the way a screen reader user finds them: by the role they report and the
// words they are named with, among the items shown (for the Quick tests). Not a library: it
// reads the `Accessible` attached properties through the importing document's QtQuick import.

// Every shown item under `root` (the root included), depth first.
function shown(root) {
    const found = []
    const walk = item => {
        if (!item || !item.visible)
            return
        found.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            walk(children[i])
    }
    walk(root)
    return found
}

function roleOf(item) {
    return item.Accessible ? item.Accessible.role : undefined
}

// The shown item of that role named exactly `name` (or whose name matches it, a RegExp),
// or null.
function control(root, role, name) {
    for (const item of shown(root)) {
        if (roleOf(item) !== role)
            continue
        const spoken = item.Accessible.name
        if (name instanceof RegExp ? name.test(spoken) : spoken === name)
            return item
    }
    return null
}

// Every shown item of that role, in order.
function all(root, role) {
    return shown(root).filter(item => roleOf(item) === role)
}

// Whether a text reads as an identifier ("rail.voices", "onboarding.step.1") instead of words.
function isIdentifier(text) {
    return /^[A-Za-z]+([.:][A-Za-z0-9_<>-]+)+$/.test(text || "")
}

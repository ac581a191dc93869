-- A headless Neovim session with the profile language server: waits for the diagnostics of
-- the opened profile, asks for the quick fixes of the whole buffer and applies them the way
-- Neovim applies any workspace edit, asks for the folds and the links, and writes what it saw
-- as JSON to $PROFILEPARSER_NVIM_OUT. Runs on Neovim 0.7 and later.
local server = vim.fn.json_decode(os.getenv("PROFILEPARSER_LSP_CMD"))
local out_path = os.getenv("PROFILEPARSER_NVIM_OUT")
local seen = {}

local function finish(why)
  seen.error = why
  local out = io.open(out_path, "w")
  out:write(vim.fn.json_encode(seen))
  out:close()
  vim.cmd("qall!")
end

vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, {
  pattern = "*.profile",
  callback = function(args)
    vim.api.nvim_buf_set_option(args.buf, "filetype", "profile")
  end,
})

local client_id
vim.api.nvim_create_autocmd("FileType", {
  pattern = "profile",
  callback = function(args)
    client_id = vim.lsp.start_client({ name = "profileparser", cmd = server, root_dir = vim.fn.getcwd() })
    vim.lsp.buf_attach_client(args.buf, client_id)
  end,
})

local function ask(client, method, params)
  local answer, err = client.request_sync(method, params, 10000)
  if not answer or answer.err then
    error(method .. " failed: " .. vim.inspect(err or answer.err))
  end
  return answer.result
end

local function run()
  local buf = vim.api.nvim_get_current_buf()
  if not vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
    return finish("no diagnostics arrived")
  end
  local client = vim.lsp.get_client_by_id(client_id)
  local document = { uri = vim.uri_from_bufnr(buf) }
  local last = vim.api.nvim_buf_line_count(buf)
  -- The diagnostics in the protocol's shape, as Neovim's own code action request sends them:
  -- through get_line_diagnostics where Neovim has it, else as each diagnostic keeps them.
  local diagnostics = {}
  for line = 0, last - 1 do
    if vim.lsp.diagnostic.get_line_diagnostics then
      vim.list_extend(diagnostics, vim.lsp.diagnostic.get_line_diagnostics(buf, line))
    end
  end
  if not vim.lsp.diagnostic.get_line_diagnostics then
    for _, d in ipairs(vim.diagnostic.get(buf)) do
      table.insert(diagnostics, d.user_data.lsp)
    end
  end
  local actions = ask(client, "textDocument/codeAction", {
    textDocument = document,
    range = { start = { line = 0, character = 0 }, ["end"] = { line = last, character = 0 } },
    context = { diagnostics = diagnostics },
  })
  seen.titles = {}
  for _, action in ipairs(actions or {}) do
    table.insert(seen.titles, action.title)
  end
  seen.folds = ask(client, "textDocument/foldingRange", { textDocument = document })
  seen.links = ask(client, "textDocument/documentLink", { textDocument = document })
  -- The fixes touch different names: each applies to the text as it was asked about only
  -- when applied from the last to the first.
  for i = #actions, 1, -1 do
    vim.lsp.util.apply_workspace_edit(actions[i].edit, client.offset_encoding or "utf-16")
  end
  seen.fixed = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  finish(vim.NIL)
end

vim.api.nvim_create_autocmd("VimEnter", {
  callback = function()
    vim.schedule(function()
      local ok, err = pcall(run)
      if not ok then finish(tostring(err)) end
    end)
  end,
})
